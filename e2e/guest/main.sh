#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Main script of the test VM, started by the initramfs after the switch to
# the overlay of the host's root. Reads the job from the results share
# (/e2e-results/job.env, written by e2e_boot_vm on the host), sets up the
# system (tmpfs /run and /tmp, shared mounts, the virtual radios and the
# peers of the job's layout), then runs the scenarios one by one, or the demo
# script, writes every result and log into the share and powers off.
set -u
R=/e2e-results
. "$R/job.env"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
exec >"$R/guest.log" 2>&1
say() { echo "$*"; echo "e2e[$E2E_NAME]: $*" >/dev/console; }
now() { date +%s.%N; }
T0=$(now)

finish() {
  dmesg >"$R/kernel.log" 2>&1
  say "done after $(awk -v a="$T0" -v b="$(now)" 'BEGIN{printf "%.1f", b-a}') s of guest time"
  sync
  poweroff -f
  echo o >/proc/sysrq-trigger
  sleep 30
}

# The repository (or the build folder) may live under /tmp on the host:
# keep those folders at their paths when a fresh tmpfs covers /tmp.
mount -t tmpfs -o mode=0755 e2e-run /run
mkdir -p /run/e2e/hosttmp
mount --bind /tmp /run/e2e/hosttmp
mount -t tmpfs -o mode=1777 e2e-tmp /tmp
for d in $(for p in "$E2E_REPO" "$E2E_STAGE" "$E2E_BIN"; do
             case $p in /tmp/?*) p=${p#/tmp/}; echo "${p%%/*}" ;; esac
           done | sort -u); do
  mkdir -p "/tmp/$d"
  mount --bind "/run/e2e/hosttmp/$d" "/tmp/$d"
done
mount --make-rshared /
mkdir -p /run/netns /run/lock /var/tmp
hostname e2e-vm 2>/dev/null || true
ip link set lo up
[ -e /dev/pts/ptmx ] || { mkdir -p /dev/pts; mount -t devpts devpts /dev/pts; }
[ -d /dev/shm ] || mkdir -p /dev/shm
mount -t tmpfs -o mode=1777 e2e-shm /dev/shm

export E2E_REPO E2E_DIR E2E_STAGE E2E_BIN E2E_LAYOUT E2E_NAME
export E2E_RESULTS=$R
# The backend setting of the run reaches the library in every scenario.
if [ -n "${WIFI_API_BACKEND:-}" ]; then export WIFI_API_BACKEND; else unset WIFI_API_BACKEND; fi
export E2E_PEERCTL=$E2E_DIR/guest/peerctl.sh
. "$E2E_DIR/guest/peers.sh"

say "guest up after $(cut -d' ' -f1 /proc/uptime) s of uptime; layout $E2E_LAYOUT"
if ! e2e_layout_"$E2E_LAYOUT" >"$R/layout.log" 2>&1; then
  say "layout $E2E_LAYOUT failed to come up (layout.log)"
  for s in ${E2E_SCENARIOS:-}; do echo "$s FAIL 0.0 peers of layout $E2E_LAYOUT did not come up (see layout.log)" >>"$R/results.txt"; done
  finish
fi
say "layout $E2E_LAYOUT ready after $(cut -d' ' -f1 /proc/uptime) s of uptime"

# The library's DHCP client runs the udhcpc script that the library installs;
# Debian's udhcpc looks for it in /etc/udhcpc (writable through the overlay).
script=$(find "$E2E_STAGE" -path '*udhcpc/default.script' 2>/dev/null | head -n 1)
if [ -n "$script" ]; then
  mkdir -p /etc/udhcpc
  cp "$script" /etc/udhcpc/default.script
  chmod 755 /etc/udhcpc/default.script
  echo "$script" >/run/e2e/udhcpc-script
else
  echo missing >/run/e2e/udhcpc-script
fi

if [ "$E2E_MODE" = demo ]; then
  e2e_run_demo "$E2E_DEMO_SCRIPT" "$R/transcript.txt"
  echo $? >"$R/demo-status"
  finish
fi

: >"$R/results.txt"
for s in $E2E_SCENARIOS; do
  tr=$(now)
  e2e_reset_station
  reason=$(grep -E "^$s " "$E2E_BIN/build-failures.txt" 2>/dev/null | cut -d' ' -f2-)
  if [ -n "$reason" ] || [ ! -x "$E2E_BIN/$s" ]; then
    echo "$s FAIL 0.0 scenario did not build: ${reason:-no program}" >>"$R/results.txt"
    say "$s FAIL (did not build)"
    continue
  fi
  echo "reset before $s: $(awk -v a="$tr" -v b="$(now)" 'BEGIN{printf "%.1f", b-a}') s"
  t=$(now)
  # With nl80211 forced, and on the mlo layout's radios (which refuse the
  # Wireless Extensions) whatever the setting, the scenario runs under
  # strace (its own process only, no -f: the daemons it starts are not the
  # library) and a Wireless Extensions request (ioctl 0x8B00-0x8BFF) fails
  # it. The engines scenario is left out: the command engines are Wireless
  # Extensions by nature.
  trace=
  if { [ "${WIFI_API_BACKEND:-}" = nl80211 ] || [ "$E2E_LAYOUT" = mlo ]; } && [ "$s" != engines ]; then
    trace=$R/$s.ioctl.txt
    (cd /tmp && exec timeout -k 5 "$E2E_SCENARIO_TIMEOUT" strace -qq -e trace=ioctl -e signal=none -o "$trace" \
      "$E2E_BIN/$s") </dev/null >"$R/$s.log" 2>&1
  else
    (cd /tmp && exec timeout -k 5 "$E2E_SCENARIO_TIMEOUT" "$E2E_BIN/$s") </dev/null >"$R/$s.log" 2>&1
  fi
  rc=$?
  if [ -n "$trace" ]; then
    wext=$(grep -cE 'SIOC[GS]IW|IOCTL[^,]*0x8b[0-9a-f][0-9a-f]|, 0x8b[0-9a-f][0-9a-f],' "$trace")
    total=$(grep -c '^ioctl(' "$trace")
    echo "$s: $total ioctl calls, $wext Wireless Extensions requests" >>"$R/ioctl-counts.txt"
    if [ "$wext" != 0 ] && [ $rc = 0 ]; then
      echo "FAIL $wext Wireless Extensions requests (WIFI_API_BACKEND=${WIFI_API_BACKEND:-unset}, layout $E2E_LAYOUT; $trace)" >>"$R/$s.log"
      rc=1
    fi
  fi
  secs=$(awk -v a="$t" -v b="$(now)" 'BEGIN{printf "%.1f", b-a}')
  if [ $rc = 0 ]; then
    echo "$s PASS $secs" >>"$R/results.txt"
  else
    why=$(grep -m1 -E '^FAIL|ERROR: [A-Za-z]+Sanitizer|runtime error' "$R/$s.log" | cut -c1-300)
    [ $rc = 124 ] && why="timed out after $E2E_SCENARIO_TIMEOUT s; ${why:-}"
    echo "$s FAIL $secs ${why:-exit status $rc}" >>"$R/results.txt"
  fi
  say "$(tail -n 1 "$R/results.txt")"
done
e2e_reset_station
finish
