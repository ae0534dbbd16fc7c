# SPDX-License-Identifier: GPL-2.0-or-later
# Cross build for 64-bit ARM (Debian arm64, aarch64-linux-gnu), with Debian's
# cross compiler and the multiarch libraries (libiw-dev:arm64, libnl-3-dev:arm64, libnl-genl-3-dev:arm64,
# libgtest-dev:arm64).
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
#
# Programs built here run on the build machine under qemu user-mode emulation
# (qemu-aarch64, no binfmt_misc needed): CTest puts the emulator in front of
# them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WIFI_API_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
