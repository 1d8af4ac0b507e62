# SPDX-License-Identifier: MIT
"""Worker processes for the prover's checks. A build chroot may have no
shared memory for a multiprocessing pool's locks (no /dev/shm); there the
work is split among forked children that answer through pipes."""
import multiprocessing
import os
import pickle
import queue
import traceback


def cpus():
    """The CPUs this process may run on."""
    return len(os.sched_getaffinity(0))


def pool(jobs):
    """A pool of JOBS processes, or None where the machine cannot make one."""
    try:
        return multiprocessing.Pool(jobs)
    except OSError:
        return None


def forked_map(function, items, jobs):
    """FUNCTION of each item, in order: item i by child i mod JOBS."""
    children = []
    for first in range(min(jobs, len(items))):
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:  # the child: its share, pickled, then out at once
            os.close(read)
            try:
                answer = (True, [function(item) for item in items[first::jobs]])
            except BaseException:  # pylint: disable=broad-except  # carried to the parent
                answer = (False, traceback.format_exc())
            with os.fdopen(write, "wb") as out:
                pickle.dump(answer, out)
            os._exit(0)
        os.close(write)
        children.append((pid, read))
    results = [None] * len(items)
    failure = None
    for first, (pid, read) in enumerate(children):
        with os.fdopen(read, "rb") as answer:
            data = answer.read()  # before the wait: a child blocks on a full pipe
        os.waitpid(pid, 0)
        ok, value = pickle.loads(data) if data else (False, "a worker died without an answer")
        if ok:
            results[first::jobs] = value
        else:
            failure = failure or value
    if failure:
        raise RuntimeError("a worker failed:\n" + failure)
    return results


def map_all(function, items, jobs=None, chunksize=1):
    """FUNCTION of each item, in order, by JOBS processes."""
    items = list(items)
    jobs = jobs or cpus()
    workers = pool(jobs)
    if workers is None:
        return forked_map(function, items, jobs)
    with workers:
        return workers.map(function, items, chunksize=chunksize)


def as_written(workers, function, items, ahead):
    """FUNCTION of each of ITEMS (an iterator) by the pool WORKERS, as each
    answer comes; an item is taken from ITEMS (in this thread) only as an
    answer frees a place, AHEAD of them at most, so that a search that stops
    at its first answer has made no more of them than that."""
    answers, running = queue.Queue(), 0

    def give():
        item = next(items, None)
        if item is not None:
            workers.apply_async(function, (item,), callback=lambda a: answers.put((True, a)),
                                error_callback=lambda e: answers.put((False, e)))
        return item is not None

    while running < ahead and give():
        running += 1
    while running:
        ok, answer = answers.get()
        if not ok:
            raise answer
        running -= 1 - give()
        yield answer
