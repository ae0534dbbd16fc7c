#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs one test program as root in PID, network and mount namespaces of its
# own: it sees only its own processes, has only its own interfaces (a
# loopback, brought up), and finds the file system read-only except for a
# private /tmp, /dev/shm and /run. Whatever the test does to processes, interfaces,
# routes or files stays inside.
#
# A checkout or build tree that itself lives under /tmp stays visible (read
# only) at its path inside the private /tmp.
#
# usage: run_isolated.sh PROGRAM [ARGS...]
# WIFI_TEST_EMULATOR, when set, is put in front of PROGRAM (qemu user mode
# for cross-built suites).
set -eu
if [ "$(id -u)" != 0 ]; then
  echo "run_isolated.sh: the tests need root (namespaces, interfaces, mounts)" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
prog_dir=$(cd "$(dirname "$1")" && pwd)
# The folders directly under /tmp that hold the sources or the program.
keep=""
for d in "$here" "$prog_dir"; do
  case $d in
    /tmp/*)
      top=/tmp/$(echo "${d#/tmp/}" | cut -d/ -f1)
      case " $keep " in *" $top "*) ;; *) keep="$keep $top" ;; esac ;;
  esac
done
export WIFI_ISOLATED_KEEP="$keep"
exec unshare --pid --fork --kill-child --mount-proc --net --mount --propagation private -- \
  /bin/sh -c '
    set -e
    mount --bind / /
    mount -o remount,bind,ro /
    # The new /tmp is built aside (on a fresh /dev/shm), with the kept
    # folders bound into it, and then moved over /tmp.
    mount -t tmpfs -o mode=1777 wifi-test-shm /dev/shm
    mkdir /dev/shm/tmp
    mount -t tmpfs -o mode=1777 wifi-test-tmp /dev/shm/tmp
    for d in $WIFI_ISOLATED_KEEP; do
      mkdir -p "/dev/shm$d"
      mount -n --bind "$d" "/dev/shm$d"
      mount -n -o remount,bind,ro "/dev/shm$d"
    done
    mount -n --move /dev/shm/tmp /tmp
    mount -t tmpfs -o mode=1777 wifi-test-shm /dev/shm
    # A private /run too: the library keeps its control sockets in
    # /run/wifi_api.
    mount -t tmpfs -o mode=0755 wifi-test-run /run
    unset WIFI_ISOLATED_KEEP
    ip link set lo up
    exec ${WIFI_TEST_EMULATOR:-} "$@"
  ' run_isolated "$@"
