#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The real-radio end-to-end suite: boots Debian's kernels under qemu (TCG)
# with virtual radios (mac80211_hwsim), runs the real wpa_supplicant,
# hostapd, dnsmasq and udhcpc as peers and the library built on the host,
# and runs the scenario programs of e2e/scenarios against them.
#
#   e2e/run.sh                      the whole suite
#   e2e/run.sh --only a,b           only these scenarios
#   e2e/run.sh --list               the plan: VMs, layouts, scenarios
#   e2e/run.sh --demo SCRIPT [--layout station|softap|demo]
#                                   boots one VM, runs SCRIPT's commands in
#                                   it and prints the transcript
#
# Prints one line per scenario (kernel, name, PASS/FAIL, seconds, and why it
# failed), then "N passed, N failed". Exit status 0 only when every
# scenario passed. The logs of each VM (console, kernel log, guest log, one
# log per scenario) stay under the results folder it prints.
# Environment: E2E_KERNEL (the kernels every plan line runs on, Debian 12's
# 6.1 and 6.12 by default: "6.1", "6.12" or "6.1 6.12"; each kernel's
# results in a folder of its own; a demo boots the first), E2E_JOBS (VMs at
# once), E2E_SMP (vCPUs per VM),
# E2E_VM_TIMEOUT (seconds before a VM is stopped), E2E_BUILD (build folder),
# WIFI_API_BACKEND (wext, nl80211 or auto: passed to the library in the VM;
# with nl80211 every scenario but engines runs under strace and fails on a
# Wireless Extensions request of the library; so do the mlo layout's
# scenarios in every run).
set -uo pipefail
. "$(dirname "$0")/lib/host.sh"

# The plan: each line one VM, its peer layout, and its scenarios in order.
# Every line runs on each kernel of E2E_KERNEL; a VM named NAME@K1,K2 runs
# on those kernel series only.
E2E_PLAN="
station  station startup scan scan-entries wpa2-join engines dhcp disconnect backend-parity
station2 station wrong-psk open-join hidden-join wep-open wep-shared dhcp-events cancel-midway
softap   softap  softap-wpa2 softap-restart softap-open softap-auto-channel
soak     station soak
wpa3     station wpa3-join wpa3-transition-join wpa3-wrong-psk
softap3  softap  softap-wpa3 softap-wpa2-wpa3 softap-stations
softap5g softap5g softap-5g-wpa2 softap-5g-wpa3
essid    station wep-then-wpa2
connect  connect connect-join connect-reasons connect-events connect-watch events-flood scan-associated scan-hunting
eap      eap     eap-join eap-reasons eap-secrets
busy     busy    scan-busy
known    known   connect-any connect-async connect-kept
mlo@6.12 mlo     mlo-default
"

only="" demo="" layout=station
while [ $# -gt 0 ]; do
  case $1 in
    --only) only=" ${2//,/ } "; shift 2 ;;
    --demo) demo=$2; shift 2 ;;
    --layout) layout=$2; shift 2 ;;
    --list)
      echo "$E2E_PLAN" | sed '/^$/d'
      echo "layouts: $(sed -n 's/^e2e_layout_\([a-z0-9_]*\)() {$/\1/p' "$E2E_DIR/guest/peers.sh" | tr '\n' ' ')"
      exit 0 ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ -n "$demo" ]; then
  [ -r "$demo" ] || { echo "no demo script $demo" >&2; exit 2; }
  grep -q "^e2e_layout_$layout() {" "$E2E_DIR/guest/peers.sh" || { echo "no layout $layout" >&2; exit 2; }
fi
if [ "$(id -u)" != 0 ]; then
  echo "e2e/run.sh: needs root (packages, 9p export of /)" >&2
  exit 2
fi

t_start=$(date +%s.%N)
# One run at a time per build folder (they share the staging prefix).
mkdir -p "$E2E_BUILD"
exec 9>"$E2E_BUILD/.lock"
flock -n 9 || { e2e_log "waiting for another run in $E2E_BUILD"; flock 9; }
e2e_setup || { echo "e2e: set-up failed"; echo "0 passed, 1 failed"; exit 1; }
stamp=$(date +%Y%m%d-%H%M%S)-$$
results=$E2E_BUILD/results/$stamp
mkdir -p "$results"
# Keep the last few runs only.
ls -1d "$E2E_BUILD"/results/*/ 2>/dev/null | sort | head -n -5 | xargs -r rm -rf

if [ -n "$demo" ]; then
  e2e_boot_vm demo "$layout" "$results/demo" demo "$demo"
  rc=$?
  if [ -f "$results/demo/transcript.txt" ]; then cat "$results/demo/transcript.txt"; fi
  echo "== e2e: demo logs in $results/demo"
  [ $rc = 0 ] && [ "$(cat "$results/demo/demo-status" 2>/dev/null)" = 0 ]
  exit $?
fi

# One vCPU per VM: under TCG a second vCPU made each VM slower here (94 s
# against 59 s for the same scenarios), so parallel VMs use the cores.
cores=$(nproc)
export E2E_SMP=${E2E_SMP:-1}
jobs=${E2E_JOBS:-$(( cores / E2E_SMP > 1 ? cores / E2E_SMP : 1 ))}

# The VMs of the plan that have something to run, each plan line once per
# kernel it runs on (the kernels of one line side by side, so that the long
# VMs of both start early); each VM's results in <kernel>/<vm>.
vms=()
while read -r vm lay scen; do
  [ -n "$vm" ] || continue
  sel=""
  for s in $scen; do
    if [ -z "$only" ] || [[ $only == *" $s "* ]]; then sel="$sel $s"; fi
  done
  [ -n "$sel" ] || continue
  for k in $E2E_KERNEL; do
    case $vm in *@*) [[ ",${vm#*@}," == *",$k,"* ]] || continue ;; esac
    vms+=("$k|${vm%%@*}|$lay|${sel# }")
  done
done <<<"$E2E_PLAN"
[ ${#vms[@]} -gt 0 ] || { echo "no scenario selected (kernels: $E2E_KERNEL)"; exit 2; }

e2e_log "${#vms[@]} VM(s) on kernel(s) $E2E_KERNEL, $jobs at a time, $E2E_SMP vCPU each; results in $results"
for entry in "${vms[@]}"; do
  IFS='|' read -r k vm lay scen <<<"$entry"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  (
    t=$(date +%s)
    E2E_VM_KERNEL=$k e2e_boot_vm "$vm" "$lay" "$results/$k/$vm" suite $scen
    rc=$?
    echo "$rc $(( $(date +%s) - t ))" >"$results/$k/$vm/vm-status"
  ) &
done
wait

passed=0 failed=0
echo
for entry in "${vms[@]}"; do
  IFS='|' read -r k vm lay scen <<<"$entry"
  read -r vmrc vmsecs <"$results/$k/$vm/vm-status"
  note=""
  [ "$vmrc" = 124 ] && note="VM stopped after ${E2E_VM_TIMEOUT}s"
  for s in $scen; do
    line=$(grep -E "^$s (PASS|FAIL) " "$results/$k/$vm/results.txt" 2>/dev/null | tail -n 1)
    if [ -z "$line" ]; then
      line="$s FAIL 0.0 no result: ${note:-the VM ended early} (see $results/$k/$vm/console.log)"
    fi
    read -r name verdict secs why <<<"$line"
    printf '%-5s %-22s %s %6ss  %s\n' "$k" "$name" "$verdict" "$secs" "${why:-}"
    if [ "$verdict" = PASS ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  done
  e2e_log "VM $vm on $k: ${vmsecs}s of wall time (qemu status $vmrc)"
done
if compgen -G "$results/*/*/ioctl-counts.txt" >/dev/null; then
  # Each traced scenario's ioctl calls under strace, and how many were
  # Wireless Extensions requests: every scenario but engines with nl80211
  # forced, and the scenarios of the mlo layout in every run.
  e2e_log "ioctl calls of the library's process per traced scenario:"
  for f in "$results"/*/*/ioctl-counts.txt; do
    k=${f#"$results"/}; k=${k%%/*}
    sed "s/^/   $k /" "$f"
  done
fi
wall=$(awk -v a="$t_start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.0f", b-a}')
e2e_log "wall time ${wall}s; logs in $results"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
