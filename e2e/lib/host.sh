# SPDX-License-Identifier: GPL-2.0-or-later
# shellcheck shell=bash disable=SC2046,SC2086
# Host side of the real-radio suite: packages, the library and the scenario
# programs, the kernel and initramfs, and booting one VM. Sourced by
# e2e/run.sh; a demo entry can source it too and call the same functions:
#
#   . e2e/lib/host.sh
#   e2e_setup                      # packages, build, kernel, initramfs
#   e2e_boot_vm NAME LAYOUT OUTDIR demo SCRIPT
#
# Paths (all may be set from outside before sourcing):
#   E2E_BUILD   build folder of the suite (default: <repo>/build-e2e)
#   E2E_STAGE   staging prefix the library is installed into
#   E2E_BIN     the compiled scenario programs
#   E2E_BOOT    the uncompressed kernels and the initramfs made at run time
#   E2E_KERNEL  the kernels to prepare, Debian 12's series: 6.1 (its own,
#               linux-image-amd64), 6.12 (linux-image-6.12-amd64), or both
#               ("6.1 6.12", the default); e2e_boot_vm boots the one named
#               by E2E_VM_KERNEL, else the first of these

#   E2E_SANITIZE=1  build the library and the scenarios with AddressSanitizer
#               and UndefinedBehaviorSanitizer (default build folder
#               <repo>/build-e2e-asan)

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
E2E_REPO=$(cd "$E2E_DIR/.." && pwd)
E2E_SANITIZE=${E2E_SANITIZE:-0}
if [ "$E2E_SANITIZE" = 1 ]; then
  E2E_BUILD=${E2E_BUILD:-$E2E_REPO/build-e2e-asan}
  E2E_CMAKE_FLAGS="-DWIFI_API_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"
  E2E_CFLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
else
  E2E_BUILD=${E2E_BUILD:-$E2E_REPO/build-e2e}
  E2E_CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo"
  E2E_CFLAGS=""
fi
E2E_STAGE=${E2E_STAGE:-$E2E_BUILD/stage}
E2E_BIN=${E2E_BIN:-$E2E_BUILD/scenarios}
E2E_BOOT=${E2E_BOOT:-$E2E_BUILD/boot}
E2E_VM_TIMEOUT=${E2E_VM_TIMEOUT:-600}
E2E_SCENARIO_TIMEOUT=${E2E_SCENARIO_TIMEOUT:-120}
E2E_KERNEL=${E2E_KERNEL:-6.1 6.12}
# Per kernel series: the image qemu boots and its initramfs.
declare -gA E2E_VMLINUX=() E2E_INITRD=()

# Debian 12 packages: the VM (qemu, the distribution kernel, static busybox
# for the initramfs), the real daemons the library drives, the ifconfig
# program its soft AP calls, iw/iproute2 as the oracles and set-up tools, and
# the regulatory database (the guest reads it from the host's /lib/firmware)
# that lets the 5 GHz layout set a country. Both of Debian 12's kernels:
# 6.1 (linux-image-amd64) and 6.12 (from the security archive), which
# installs beside it. openssl for the 802.1X layout's certificates (made at
# its set-up), strace for the traces of the scenarios, and the system's CA
# directory that a certificate check by name alone uses.
E2E_PACKAGES="qemu-system-x86 linux-image-amd64 linux-image-6.12-amd64 busybox-static hostapd wpasupplicant dnsmasq udhcpc iw iproute2 net-tools cpio xz-utils wireless-regdb openssl strace ca-certificates"

e2e_log() { echo "== e2e: $*" >&2; }

e2e_install_deps() {
  # shellcheck source=scripts/deps.sh
  . "$E2E_REPO/scripts/deps.sh"
  install_packages $WIFI_API_BUILD_PACKAGES $E2E_PACKAGES
}

# The library, built on the host and installed into a staging prefix the way
# an SDK user would install it (header, library, pkg-config file, udhcpc
# script).
e2e_build_library() {
  local dir=$E2E_BUILD/lib
  e2e_log "building the library into $E2E_STAGE"
  rm -rf "$E2E_STAGE"
  cmake -S "$E2E_REPO" -B "$dir" -DWIFI_API_BUILD_TESTS=OFF $E2E_CMAKE_FLAGS \
    -DCMAKE_INSTALL_PREFIX="$E2E_STAGE" -DCMAKE_INSTALL_RPATH="$E2E_STAGE/lib" \
    >"$E2E_BUILD/lib-configure.log" 2>&1 \
    || { cat "$E2E_BUILD/lib-configure.log" >&2; return 1; }
  cmake --build "$dir" -j"$(nproc)" >"$E2E_BUILD/lib-build.log" 2>&1 \
    || { tail -n 40 "$E2E_BUILD/lib-build.log" >&2; return 1; }
  cmake --install "$dir" >"$E2E_BUILD/lib-install.log" 2>&1 \
    || { cat "$E2E_BUILD/lib-install.log" >&2; return 1; }
}

# Each scenario is a C program compiled against the installed header and
# library through pkg-config. A scenario that does not build (a piece of the
# library not there yet) is recorded with the compiler's reason; the others
# still run.
e2e_build_scenarios() {
  local pcdir src name libdir
  pcdir=$(dirname "$(find "$E2E_STAGE" -name wifi_api.pc | head -n 1)")
  [ -f "$pcdir/wifi_api.pc" ] || { e2e_log "no wifi_api.pc under $E2E_STAGE"; return 1; }
  export PKG_CONFIG_PATH=$pcdir
  libdir=$(pkg-config --variable=libdir wifi_api)
  rm -rf "$E2E_BIN"
  mkdir -p "$E2E_BIN"
  : >"$E2E_BIN/build-failures.txt"
  cc -std=c99 -Wall -Wextra -O1 -g $E2E_CFLAGS $(pkg-config --cflags wifi_api) -c "$E2E_DIR/scenarios/e2e.c" \
    -o "$E2E_BIN/e2e.o" || return 1
  for src in "$E2E_DIR"/scenarios/*.c; do
    name=$(basename "$src" .c)
    [ "$name" = e2e ] && continue
    if ! cc -std=c99 -Wall -Wextra -O1 -g $E2E_CFLAGS $(pkg-config --cflags wifi_api) "$src" "$E2E_BIN/e2e.o" \
        -o "$E2E_BIN/$name" $(pkg-config --libs wifi_api) -Wl,-rpath,"$libdir" \
        >"$E2E_BIN/$name.build.log" 2>&1; then
      echo "$name $(grep -m1 -E 'error|undefined reference' "$E2E_BIN/$name.build.log" | cut -c1-200)" \
        >>"$E2E_BIN/build-failures.txt"
    fi
  done
}

# e2e_prepare_kernel SERIES: the newest Debian kernel of that series (6.1,
# 6.12) under /boot, of the plain amd64 flavour, unpacked once to its
# uncompressed ELF image (which qemu boots through its PVH entry, a few
# seconds faster under TCG than the compressed image), falling back to the
# compressed image. Sets E2E_KVER and E2E_MODDIR to that kernel's and
# E2E_VMLINUX[SERIES].
e2e_prepare_kernel() {
  local series=$1 vmlinuz off magic image
  vmlinuz=$(ls -1 /boot/vmlinuz-"$series".*-amd64 2>/dev/null | grep -vE -- '-(cloud|rt)-amd64$' | sort -V | tail -n 1)
  [ -n "$vmlinuz" ] || { e2e_log "no Debian $series kernel under /boot"; return 1; }
  E2E_KVER=${vmlinuz#/boot/vmlinuz-}
  E2E_MODDIR=/lib/modules/$E2E_KVER
  [ -f "$E2E_MODDIR/modules.dep" ] || { e2e_log "no modules for $E2E_KVER"; return 1; }
  mkdir -p "$E2E_BOOT"
  image=$E2E_BOOT/vmlinux-$E2E_KVER
  if [ ! -s "$image" ] || [ "$image" -ot "$vmlinuz" ]; then
    rm -f "$image"
    for magic in xz gzip zstd; do
      case $magic in
        xz) off=$(LC_ALL=C grep -aboP '\xfd7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1) ;;
        gzip) off=$(LC_ALL=C grep -aboP '\x1f\x8b\x08' "$vmlinuz" | head -n 1 | cut -d: -f1) ;;
        zstd) off=$(LC_ALL=C grep -aboP '\x28\xb5\x2f\xfd' "$vmlinuz" | head -n 1 | cut -d: -f1) ;;
      esac
      [ -n "$off" ] || continue
      tail -c +$((off + 1)) "$vmlinuz" | $magic -dc >"$image.tmp" 2>/dev/null || true
      if readelf -n "$image.tmp" 2>/dev/null | grep -q '0x00000012'; then
        mv "$image.tmp" "$image"
        break
      fi
      rm -f "$image.tmp"
    done
    [ -s "$image" ] || cp "$vmlinuz" "$image"
  fi
  E2E_VMLINUX[$series]=$image
}

# Prints the modules NAME needs, dependencies first, as paths relative to the
# module folder, from modules.dep.
e2e_module_closure() {
  local seen=" " mods=()
  _e2e_mod_visit() {
    local path=$1 dep
    case $seen in *" $path "*) return ;; esac
    seen="$seen$path "
    for dep in $(grep -E "^$path:" "$E2E_MODDIR/modules.dep" | cut -d: -f2-); do
      _e2e_mod_visit "$dep"
    done
    mods+=("$path")
  }
  local name path
  for name in "$@"; do
    path=$(grep -E "(^|/)$name\.ko(\.[a-z]+)?:" "$E2E_MODDIR/modules.dep" | head -n 1 | cut -d: -f1)
    if [ -z "$path" ]; then
      grep -qE "(^|/)$name\.ko" "$E2E_MODDIR/modules.builtin" || { e2e_log "module $name not found"; return 1; }
      continue
    fi
    _e2e_mod_visit "$path"
  done
  printf '%s\n' "${mods[@]}"
}

# e2e_build_initramfs SERIES: a small initramfs made at run time for the
# kernel e2e_prepare_kernel just prepared: static busybox, that kernel's
# modules that reach the host's root, and the init script of e2e/guest.
e2e_build_initramfs() {
  local series=$1 root=$E2E_BOOT/initramfs-$E2E_KVER m base
  rm -rf "$root"
  mkdir -p "$root"/{bin,dev,proc,sys,modules}
  cp /bin/busybox "$root/bin/busybox"
  if readelf -l "$root/bin/busybox" | grep -q INTERP; then e2e_log "/bin/busybox is not static"; return 1; fi
  cp "$E2E_DIR/guest/init" "$root/init"
  chmod 755 "$root/init"
  : >"$root/modules/order"
  for m in $(e2e_module_closure virtio_pci 9pnet_virtio 9p overlay) ; do
    base=$(basename "$m")
    case $base in
      *.ko.xz) xz -dc "$E2E_MODDIR/$m" >"$root/modules/${base%.xz}"; base=${base%.xz} ;;
      *.ko.zst) zstd -dcq "$E2E_MODDIR/$m" >"$root/modules/${base%.zst}"; base=${base%.zst} ;;
      *) cp "$E2E_MODDIR/$m" "$root/modules/$base" ;;
    esac
    echo "$base" >>"$root/modules/order"
  done
  (cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$E2E_BOOT/initramfs-$E2E_KVER.cpio.gz"
  E2E_INITRD[$series]=$E2E_BOOT/initramfs-$E2E_KVER.cpio.gz
}

e2e_setup() {
  e2e_install_deps || return 1
  mkdir -p "$E2E_BUILD"
  e2e_build_library || return 1
  e2e_build_scenarios || return 1
  local series
  for series in $E2E_KERNEL; do
    e2e_prepare_kernel "$series" || return 1
    e2e_build_initramfs "$series" || return 1
  done
}

# e2e_boot_vm NAME LAYOUT OUTDIR MODE [ARGS...]
#   MODE suite: ARGS are the scenario names to run, in order.
#   MODE demo:  ARGS is one script (commands run one by one in the guest,
#               each echoed with its output into OUTDIR/transcript.txt).
# Boots one VM (TCG, no network card, the host's root read-only over 9p
# with a tmpfs overlay, OUTDIR shared read-write), which sets up LAYOUT's
# virtual radios and peers, runs the job, and powers off. The VM is stopped
# after E2E_VM_TIMEOUT seconds. The kernel is E2E_VM_KERNEL's series (one
# that e2e_setup prepared), else the first of E2E_KERNEL. Leaves
# console.log and the guest's files in OUTDIR; returns qemu's status (124 on
# timeout).
e2e_boot_vm() {
  local name=$1 layout=$2 out=$3 mode=$4 smp=${E2E_SMP:-1} mem=${E2E_MEM:-1024}
  local kernel=${E2E_VM_KERNEL:-${E2E_KERNEL%% *}}
  shift 4
  [ -n "${E2E_VMLINUX[$kernel]:-}" ] || { e2e_log "kernel $kernel was not prepared (E2E_KERNEL=$E2E_KERNEL)"; return 1; }
  mkdir -p "$out"
  rm -f "$out"/*
  {
    echo "E2E_NAME='$name'"
    echo "E2E_KERNEL='$kernel'"
    echo "E2E_MODE='$mode'"
    echo "E2E_LAYOUT='$layout'"
    echo "E2E_REPO='$E2E_REPO'"
    echo "E2E_DIR='$E2E_DIR'"
    echo "E2E_STAGE='$E2E_STAGE'"
    echo "E2E_BIN='$E2E_BIN'"
    echo "E2E_GUEST_MAIN='$E2E_DIR/guest/main.sh'"
    echo "E2E_SCENARIO_TIMEOUT='$E2E_SCENARIO_TIMEOUT'"
    echo "E2E_DEMO_TIMEOUT='${E2E_DEMO_TIMEOUT:-120}'"
    # The radio backend the library is to use in the VM (wext, nl80211,
    # auto); empty: the library's own choice.
    echo "WIFI_API_BACKEND='${WIFI_API_BACKEND:-}'"
    if [ "$mode" = demo ]; then
      # The guest reads the script from its results share (the host's /tmp
      # is covered in the VM).
      cp "$1" "$out/demo-script.txt" || return 1
      echo "E2E_DEMO_SCRIPT=/e2e-results/demo-script.txt"
    else
      echo "E2E_SCENARIOS='$*'"
    fi
  } >"$out/job.env"
  local rc=0
  timeout --kill-after=10 "$E2E_VM_TIMEOUT" qemu-system-x86_64 \
    -accel tcg -smp "$smp" -m "$mem" -nodefaults -no-reboot \
    -display none -monitor none -serial "file:$out/console.log" \
    -nic none \
    -kernel "${E2E_VMLINUX[$kernel]}" -initrd "${E2E_INITRD[$kernel]}" \
    -append "console=ttyS0 panic=-1 quiet loglevel=4 cryptomgr.notests rdinit=/init" \
    -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$out,mount_tag=results,security_model=none,multidevs=remap" \
    </dev/null >"$out/qemu.log" 2>&1 || rc=$?
  return $rc
}
