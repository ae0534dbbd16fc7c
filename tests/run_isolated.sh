#!/bin/sh
# Runs one test program as root in PID, network and mount namespaces of its
# own: it sees only its own processes, has only its own interfaces (a
# loopback, brought up), and finds the file system read-only except for a
# private /tmp and /dev/shm. Whatever the test does to processes, interfaces,
# routes or files stays inside.
#
# usage: run_isolated.sh PROGRAM [ARGS...]
# WIFI_TEST_EMULATOR, when set, is put in front of PROGRAM (qemu user mode
# for cross-built suites).
set -eu
if [ "$(id -u)" != 0 ]; then
  echo "run_isolated.sh: the tests need root (namespaces, interfaces, mounts)" >&2
  exit 1
fi
exec unshare --pid --fork --kill-child --mount-proc --net --mount --propagation private -- \
  /bin/sh -c '
    set -e
    mount --bind / /
    mount -o remount,bind,ro /
    mount -t tmpfs -o mode=1777 wifi-test-tmp /tmp
    mount -t tmpfs -o mode=1777 wifi-test-shm /dev/shm
    ip link set lo up
    exec ${WIFI_TEST_EMULATOR:-} "$@"
  ' run_isolated "$@"
