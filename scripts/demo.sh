#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The demo: on a Debian 12 machine without Wi-Fi, as root, installs and
# builds what it needs, boots the real-radio virtual machine (Debian's
# kernel under qemu with mac80211_hwsim virtual radios and real peers), and
# runs the wifictl front end there as a user would:
#
#   station: scan, connect to a WPA2 network, DHCP, status, ip, disconnect;
#   the same with the WPA3-only network (SAE);
#   access point: ap start with WPA2/WPA3, its DHCP server, a peer station
#   that joins with SAE, gets an address and pings, ap stop.
#
# It prints the transcript (each command as "$ command", then its output,
# the library's progress lines included) and exits non-zero when a step
# failed ("[exit N]" after it) or did not run.
#
#   scripts/demo.sh        (as root; prefix sudo if you are not)
#
# The session is e2e/demo/session.txt, run in one virtual machine with the
# suite's `demo` layout (a WPA2 and a WPA3-only access point, each with a
# DHCP server, an open access point and a peer station, all in a network
# namespace of their own).
# Time bounds: the whole demo DEMO_TIMEOUT seconds (default 1500, set-up
# included), the virtual machine E2E_VM_TIMEOUT (default 300), each command
# 120 s. Build folder: E2E_BUILD (default build-demo/e2e). With
# E2E_SANITIZE=1 the library and wifictl are built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-demo/e2e-asan), and a sanitizer report in
# the transcript fails the demo.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
DEMO_TIMEOUT=${DEMO_TIMEOUT:-1500}
if [ "${E2E_SANITIZE:-0}" = 1 ]; then
  export E2E_BUILD=${E2E_BUILD:-$repo/build-demo/e2e-asan}
else
  export E2E_BUILD=${E2E_BUILD:-$repo/build-demo/e2e}
fi
export E2E_VM_TIMEOUT=${E2E_VM_TIMEOUT:-300}

if [ "$(id -u)" != 0 ]; then
  echo "demo: run me as root (sudo $0): it installs packages and boots a virtual machine" >&2
  exit 2
fi

# Every process this script started, children first.
kill_tree() {
  local c
  for c in $(ps -o pid= --ppid "$1" 2>/dev/null); do kill_tree "$c"; done
  [ "$1" = $$ ] || kill -TERM "$1" 2>/dev/null
}

# demo_check TRANSCRIPT: the session ran to its end line and no command
# failed; otherwise says which command failed.
demo_check() {
  local tr=$1 failed
  if [ ! -s "$tr" ]; then
    echo "demo: no transcript: the virtual machine did not come up (see $(dirname "$tr")/console.log)"
    return 1
  fi
  failed=$(awk '/^\$ / { cmd = $0 } /^\[exit [0-9]+\]$/ { print cmd " " $0; exit }' "$tr")
  if [ -n "$failed" ]; then
    echo "demo: a step failed: $failed (logs in $(dirname "$tr"))"
    return 1
  fi
  failed=$(grep -m1 -E 'ERROR: [A-Za-z]+Sanitizer|runtime error:' "$tr")
  if [ -n "$failed" ]; then
    echo "demo: a sanitizer report: $failed (logs in $(dirname "$tr"))"
    return 1
  fi
  if ! grep -q '^# ---- end of the demo' "$tr"; then
    echo "demo: the session stopped before its end (last command: $(grep '^\$ ' "$tr" | tail -n 1); logs in $(dirname "$tr"))"
    return 1
  fi
}

demo_main() {
  local t0 t1 t2 out rc=0
  t0=$(date +%s)
  # shellcheck source=e2e/lib/host.sh
  . "$repo/e2e/lib/host.sh"
  mkdir -p "$E2E_BUILD"
  exec 9>"$E2E_BUILD/.lock"
  flock -n 9 || { e2e_log "waiting for another run in $E2E_BUILD"; flock 9; }
  e2e_log "demo: installing what is missing and building the library (build folder $E2E_BUILD)"
  e2e_setup || { echo "demo: set-up failed (messages above)"; return 1; }
  t1=$(date +%s)
  out=$E2E_BUILD/results/demo-$(date +%Y%m%d-%H%M%S)
  e2e_log "demo: booting the virtual machine with virtual radios; logs in $out"
  e2e_boot_vm demo demo "$out" demo "$repo/e2e/demo/session.txt"
  t2=$(date +%s)
  cat "$out/transcript.txt" 2>/dev/null
  echo
  demo_check "$out/transcript.txt" || rc=1
  echo "demo: $([ $rc = 0 ] && echo passed || echo FAILED) in $(( t2 - t0 )) s ($(( t1 - t0 )) s set-up, $(( t2 - t1 )) s for the virtual machine); logs in $out"
  return $rc
}

# The work runs as a background job so that Ctrl-C and the overall time
# bound reach it (and the virtual machine) at once.
demo_main &
main=$!
# shellcheck disable=SC2317  # called from the traps below
stop() {
  echo "demo: $1" >&2
  kill_tree $$
  exit 124
}
trap 'stop interrupted' INT TERM
trap 'stop "stopped after ${DEMO_TIMEOUT} s"' USR1
( sleep "$DEMO_TIMEOUT"; kill -USR1 $$ ) &
watchdog=$!
wait $main
rc=$?
kill_tree "$watchdog"
exit $rc
