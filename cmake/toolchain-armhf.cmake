# SPDX-License-Identifier: GPL-2.0-or-later
# Cross build for 32-bit ARM with hardware floating point (Debian armhf,
# arm-linux-gnueabihf), with Debian's cross compiler and the multiarch
# libraries (libiw-dev:armhf, libnl-3-dev:armhf, libnl-genl-3-dev:armhf,
# libgtest-dev:armhf).
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
#
# Programs built here run on the build machine under qemu user-mode emulation
# (qemu-arm, no binfmt_misc needed): CTest puts the emulator in front of them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WIFI_API_CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-debian-cross.cmake)
