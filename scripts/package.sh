#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Debian packages, from a fresh Debian 12 machine: installs the packaging
# tools (and the armhf cross build-dependencies), builds libwifi-api1 and
# libwifi-api-dev with dpkg-buildpackage natively and cross for armhf, in a
# scratch directory outside the source tree, and checks what they hold:
# the file lists (dpkg -c), the architecture of the library, its run-time
# dependencies, and, for the native packages, that they install beside
# udhcpc's own package into a scratch dpkg root and give its script back on
# removal. Exits non-zero on any failure. Must run as root.
#
# usage: scripts/package.sh [SCRATCH_DIR]   (default: a new /tmp directory)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scratch=${1:-$(mktemp -d /tmp/wifi-api-package.XXXXXX)}
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)

# shellcheck source=scripts/deps.sh
. scripts/deps.sh
if ! grep -qx armhf <<<"$(dpkg --print-foreign-architectures)"; then
  echo "== adding the armhf architecture to dpkg"
  dpkg --add-architecture armhf
  apt-get update -qq
fi
install_packages $WIFI_API_BUILD_PACKAGES dpkg-dev debhelper binutils crossbuild-essential-armhf libiw-dev:armhf libnl-3-dev:armhf libnl-genl-3-dev:armhf pkgconf:armhf

status=0
fail() { echo "package: FAIL: $*"; status=1; }

# dpkg-buildpackage writes its results next to the source tree, and its
# build tree into it: each build gets its own copy of the sources.
copy_tree() { # destination
  rm -rf "$1"
  mkdir -p "$1"
  tar -C "$root" -c --exclude=./build --exclude='./build-*' --exclude=./.git --exclude=./debian/.debhelper . |
    tar -x -C "$1"
}

# Every pattern must match a path of the package's file list, and no path of
# the list may match a pattern of the second group.
check_list() { # deb, "must" patterns (newline separated), "must not" patterns
  local deb=$1 must=$2 mustnot=$3 list p
  list=$(dpkg -c "$deb" | awk '{print $6}')
  while IFS= read -r p; do
    [ -n "$p" ] || continue
    grep -qx -- "$p" <<<"$list" || fail "$(basename "$deb") lacks $p"
  done <<<"$must"
  while IFS= read -r p; do
    [ -n "$p" ] || continue
    if grep -qx -- "$p" <<<"$list"; then fail "$(basename "$deb") holds $p"; fi
  done <<<"$mustnot"
}

check_packages() { # dir with the debs, Debian architecture, multiarch triplet, ELF machine
  local dir=$1 arch=$2 ma=$3 machine=$4 rt dev x
  rt=$dir/libwifi-api1_1.0.0_$arch.deb
  dev=$dir/libwifi-api-dev_1.0.0_$arch.deb
  for x in "$rt" "$dev"; do
    [ -f "$x" ] || { fail "$(basename "$x") was not built"; return; }
    [ "$(dpkg-deb -f "$x" Architecture)" = "$arch" ] || fail "$(basename "$x") is not for $arch"
  done
  echo "== $arch: file lists"
  dpkg -c "$rt" | awk '{print "   " $1, $6, $7, $8}'
  dpkg -c "$dev" | awk '{print "   " $1, $6, $7, $8}'
  check_list "$rt" "./usr/lib/$ma/libwifi_api.so.1.0.0
./usr/lib/$ma/libwifi_api.so.1
./usr/bin/wifictl
./usr/share/wifi-api/udhcpc/default.script
./usr/share/wifi-api/udhcpc/wifi_api.script
./etc/udhcpc/default.script" "./usr/include/.*
./usr/lib/$ma/libwifi_api.so
.*\.pc
.*\.cmake"
  check_list "$dev" "./usr/include/wifi_api.h
./usr/lib/$ma/libwifi_api.so
./usr/lib/$ma/pkgconfig/wifi_api.pc
./usr/lib/$ma/cmake/wifi_api/wifi_apiConfig.cmake
./usr/lib/$ma/cmake/wifi_api/wifi_apiConfigVersion.cmake
./usr/lib/$ma/cmake/wifi_api/wifi_apiTargets.cmake" "./usr/lib/$ma/libwifi_api.so.1.*
./usr/bin/.*
./etc/.*"
  grep -q -- "./etc/udhcpc/default.script -> /usr/share/wifi-api/udhcpc/default.script" <<<"$(dpkg -c "$rt")" ||
    fail "$(basename "$rt"): /etc/udhcpc/default.script is not the link to the library's script"
  for x in wpasupplicant udhcpc hostapd dnsmasq-base; do
    grep -qw -- "$x" <<<"$(dpkg-deb -f "$rt" Recommends)" || fail "$(basename "$rt") does not recommend $x"
  done
  # The packaged library: the target's machine, and only libc, libm, libiw, libnl.
  rm -rf "$dir/x"
  dpkg -x "$rt" "$dir/x"
  x=$dir/x/usr/lib/$ma/libwifi_api.so.1.0.0
  [ "$(readelf -h "$x" | sed -n 's/^ *Machine: *//p')" = "$machine" ] || fail "the $arch library is not for $machine"
  tests/check_footprint.sh "$x" || fail "the $arch library needs more than libc, libm, libiw and libnl"
}

# Installs the native runtime package beside udhcpc's own package in a scratch
# dpkg root (maintainer scripts run outside a chroot, with DPKG_ROOT): the
# library's script takes udhcpc's path through the diversion, in either
# order, and udhcpc's own script is back once the package is removed.
check_install() { # dir with the debs
  local dir=$1 r udhcpc order
  (cd "$dir" && apt-get download -qq udhcpc 2>/dev/null) || { fail "could not download udhcpc's package"; return; }
  udhcpc=$(ls "$dir"/udhcpc_*.deb | head -n1)
  for order in udhcpc-first library-first; do
    r=$dir/root-$order
    rm -rf "$r" "$r.out" "$r.log"
    mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates"
    touch "$r/var/lib/dpkg/status"
    # Only the two packages are there: their dependencies are not.
    local d=(dpkg --root="$r" --force-script-chrootless --force-depends --log="$r.log")
    if [ $order = udhcpc-first ]; then
      "${d[@]}" -i "$udhcpc" >>"$r.out" 2>&1 && "${d[@]}" -i "$dir/libwifi-api1_1.0.0_$native.deb" >>"$r.out" 2>&1 ||
        { cat "$r.out"; fail "$order: the packages do not install together"; continue; }
    else
      "${d[@]}" -i "$dir/libwifi-api1_1.0.0_$native.deb" >>"$r.out" 2>&1 && "${d[@]}" -i "$udhcpc" >>"$r.out" 2>&1 ||
        { cat "$r.out"; fail "$order: the packages do not install together"; continue; }
    fi
    [ "$(readlink "$r/etc/udhcpc/default.script")" = /usr/share/wifi-api/udhcpc/default.script ] ||
      fail "$order: /etc/udhcpc/default.script is not the library's script"
    [ -f "$r/etc/udhcpc/default.script.udhcpc" ] || fail "$order: udhcpc's own script was not kept aside"
    "${d[@]}" --purge libwifi-api1 >>"$r.out" 2>&1 || { cat "$r.out"; fail "$order: the package does not remove"; }
    if [ -L "$r/etc/udhcpc/default.script" ] || [ ! -f "$r/etc/udhcpc/default.script" ] ||
       [ -e "$r/etc/udhcpc/default.script.udhcpc" ]; then
      fail "$order: udhcpc's own script is not back after the removal"
    fi
    if grep -q libwifi-api1 <<<"$(dpkg-divert --root="$r" --list)"; then fail "$order: a diversion stays after the removal"; fi
    echo "== install beside udhcpc ($order): library script in place, udhcpc's back after removal"
  done
}

build() { # name, dpkg-buildpackage arguments...
  local name=$1 start=$SECONDS; shift
  echo "== $name: dpkg-buildpackage $*"
  copy_tree "$scratch/$name/src"
  if ! (cd "$scratch/$name/src" && dpkg-buildpackage -us -uc -b "$@" >"$scratch/$name/build.log" 2>&1); then
    tail -n 40 "$scratch/$name/build.log"
    fail "$name: dpkg-buildpackage failed (log: $scratch/$name/build.log)"
    return 1
  fi
  echo "== $name: built in $((SECONDS - start)) s"
}

native=$(dpkg --print-architecture)
if build native; then
  check_packages "$scratch/native" "$native" "$(dpkg-architecture -qDEB_HOST_MULTIARCH)" \
    "$(readelf -h /bin/sh | sed -n 's/^ *Machine: *//p')"
  check_install "$scratch/native"
fi
if DEB_BUILD_OPTIONS=nocheck build armhf -aarmhf; then
  check_packages "$scratch/armhf" armhf arm-linux-gnueabihf ARM
fi

if [ $status = 0 ]; then echo "== packages built and checked in $scratch"; else echo "== packaging failed"; fi
exit $status
