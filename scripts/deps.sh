# SPDX-License-Identifier: GPL-2.0-or-later
# Packages the build and the tests need on Debian 12, and a helper that
# installs the missing ones. Sourced by the scripts of this folder.
WIFI_API_BUILD_PACKAGES="build-essential cmake pkg-config libiw-dev libnl-3-dev libnl-genl-3-dev"
WIFI_API_TEST_PACKAGES="libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev iproute2 util-linux net-tools binutils busybox-static"

install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}
