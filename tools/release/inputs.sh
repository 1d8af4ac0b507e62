# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the release scripts check before they touch anything: the arguments,
# the inputs and the work folder. Sourced by each with its usage line's
# arguments: . inputs.sh "SOURCE_DIR WORK_DIR". A refusal is the usage line and
# one line naming what was wrong, on standard error, status 2.
#
# The work folder: a script clears only a folder it made. It makes the
# folder if there is none and leaves its mark in it, $work_mark; a folder
# that exists is cleared and used only if it is empty or has that mark.
# Any other folder is refused, and so is one that holds an input of the run
# or has something mounted inside it.
usage=$1 me=$(basename "$0")
work_mark=.vorn_math-work

refuse() {
  printf 'usage: %s %s\n%s: %s\n' "$me" "$usage" "$me" "$1" >&2
  exit 2
}

# check_args MIN MAX ARG...: no option left among the arguments (--help
# prints the usage line), and MIN to MAX of them (MAX - for any number).
check_args() {
  local min=$1 max=$2 arg wants
  shift 2
  for arg; do
    case $arg in
      -h | --help) echo "usage: $me $usage" && exit 0 ;;
      -?*) refuse "unknown option $arg" ;;
    esac
  done
  if [[ $max == - ]]; then
    (($# >= min)) && return 0
    wants="$min or more"
  else
    (($# >= min && $# <= max)) && return 0
    wants=$min
    ((max == min + 1)) && wants="$min or $max"
    ((max <= min + 1)) || wants="$min to $max"
  fi
  refuse "$# arguments, wants $wants"
}

# check_source DIR: a vorn_math source tree (a checkout or an unpacked
# source release).
check_source() {
  [[ -n $1 ]] || refuse "an empty SOURCE_DIR"
  [[ -d $1 ]] || refuse "$1: no such folder"
  [[ -f $1/VERSION && -f $1/include/vorn_math.h ]] ||
    refuse "$1 is not a vorn_math source tree (no VERSION and include/vorn_math.h)"
}

# check_tarball FILE: a source release as dist.sh makes it.
check_tarball() {
  local name
  name=$(basename "$1" .tar.gz)
  [[ -e $1 ]] || refuse "$1: no such file"
  [[ -f $1 ]] || refuse "$1 is not a file"
  [[ $name =~ ^vorn_math-[0-9]+\.[0-9]+\.[0-9]+$ && $1 == *.tar.gz ]] ||
    refuse "$1 is not named vorn_math-VERSION.tar.gz, as dist.sh names a source release"
  tar -tzf "$1" "$name/VERSION" "$name/packaging/debian/control" >/dev/null 2>&1 ||
    refuse "$1 is not a vorn_math source release (no $name/VERSION and packaging/debian in it)"
}

# check_version VERSION: MAJOR.MINOR.PATCH.
check_version() {
  [[ $1 =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || refuse "version $1 is not MAJOR.MINOR.PATCH"
}

# check_compiler NAME: a program on the PATH, or a path to one.
check_compiler() {
  command -v "$1" >/dev/null || refuse "$1: no such compiler"
}

# check_work DIR [INPUT...]: DIR may be cleared (the rule above). Touches
# nothing.
check_work() {
  local dir=$1 full point input
  shift
  [[ -n $dir ]] || refuse "an empty WORK_DIR"
  if [[ -e $dir || -L $dir ]]; then
    [[ -d $dir ]] || refuse "$dir is not a folder"
    [[ -f $dir/$work_mark || -z $(ls -A "$dir") ]] ||
      refuse "$dir holds files no release script made (no $work_mark): name a new or empty folder"
  fi
  full=$(realpath -m "$dir")
  for input; do
    case $(realpath -m "$input")/ in
      "$full"/*) refuse "$dir holds $input, which a run clears: name another folder" ;;
    esac
  done
  if [[ -r /proc/self/mounts ]]; then
    while read -r _ point _; do
      case $point/ in
        "$full"/?*) refuse "$point is mounted inside $dir: unmount it first" ;;
      esac
    done </proc/self/mounts
  fi
}

# take_work DIR: makes DIR, or clears it, after check_work; marks it.
take_work() {
  mkdir -p "$1"
  find "$1" -mindepth 1 -maxdepth 1 -exec rm -rf --one-file-system {} +
  echo "a work folder of vorn_math's release scripts, cleared by their next run" >"$1/$work_mark"
}
