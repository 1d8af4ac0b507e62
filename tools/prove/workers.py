# SPDX-License-Identifier: MIT
"""Worker processes for the prover's checks, or none: a build chroot may
have no shared memory for their locks (no /dev/shm), and there the work
runs in this process instead."""
import multiprocessing
import os


def cpus():
    """The CPUs this process may run on."""
    return len(os.sched_getaffinity(0))


def pool(jobs):
    """A pool of JOBS processes, or None where the machine cannot make one."""
    try:
        return multiprocessing.Pool(jobs)
    except OSError:
        return None


def map_all(function, items, jobs=None, chunksize=1):
    """FUNCTION of each item, in order, by JOBS processes where there can be any."""
    workers = pool(jobs or cpus())
    if workers is None:
        return [function(item) for item in items]
    with workers:
        return workers.map(function, items, chunksize=chunksize)
