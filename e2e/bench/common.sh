# shellcheck shell=bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What the benchmarks of this folder share: the set-up of the real-radio VM
# (e2e/lib/host.sh, with the benchmarks' own build folder) and the build of
# their C programs against the installed library, and one VM run of a
# session. Sourced after E2E_DEMO_TIMEOUT and E2E_VM_TIMEOUT are set.
bench_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export E2E_BUILD=${E2E_BUILD:-$(cd "$bench_here/../.." && pwd)/build-demo/e2e}
# shellcheck source=e2e/lib/host.sh
. "$bench_here/../lib/host.sh"

# Packages, library, kernel and initramfs, then each named program of this
# folder built as C99 through pkg-config into $bin. Exits on failure.
bench_prepare() {
  [ "$(id -u)" = 0 ] || { echo "$0: needs root (packages, 9p export of /)" >&2; exit 2; }
  mkdir -p "$E2E_BUILD"
  exec 9>"$E2E_BUILD/.lock"
  flock -n 9 || { e2e_log "waiting for another run in $E2E_BUILD"; flock 9; }
  e2e_setup || { echo "bench: set-up failed" >&2; exit 1; }

  bin=$E2E_BUILD/bench
  mkdir -p "$bin"
  local pc p
  pc=$(find "$E2E_STAGE" -name wifi_api.pc | head -n 1)
  PKG_CONFIG_PATH=$(dirname "$pc")
  export PKG_CONFIG_PATH
  for p in "$@"; do
    # pkg-config's flags are split into words on purpose.
    # shellcheck disable=SC2046
    cc -std=c99 -O2 -Wall -Wextra -Werror $(pkg-config --cflags wifi_api) "$bench_here/$p.c" \
      -o "$bin/$p" $(pkg-config --libs wifi_api) -Wl,-rpath,"$(pkg-config --variable=libdir wifi_api)" \
      || { echo "bench: $p.c did not build" >&2; exit 1; }
  done
}

# Boots the station layout (or the layout named third), runs the session
# file in it and prints its transcript; 0 when the VM ended well and no
# command of the session failed.
bench_run_session() { # name, session file[, layout]
  local out t0 rc layout=${3:-station}
  out=$E2E_BUILD/results/$1-$(date +%Y%m%d-%H%M%S)
  t0=$(date +%s)
  e2e_boot_vm bench "$layout" "$out" demo "$2"
  rc=$?
  [ -f "$out/transcript.txt" ] && cat "$out/transcript.txt"
  e2e_log "bench: $(( $(date +%s) - t0 )) s of wall time for the VM (qemu status $rc); logs in $out"
  bench_transcript=$out/transcript.txt
  [ $rc = 0 ] && [ -f "$bench_transcript" ] && ! grep -q '^\[exit ' "$bench_transcript"
}
