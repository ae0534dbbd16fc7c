# SPDX-License-Identifier: GPL-2.0-or-later
# Shared part of the Debian cross toolchain files: set WIFI_API_CROSS_TRIPLET
# (and CMAKE_SYSTEM_PROCESSOR) first, then include this file.
#
# Debian's cross compilers keep the C library and libstdc++ of the target in
# /usr/<triplet>; every other library of the target comes from multiarch
# packages in /usr/lib/<triplet>, with its headers in /usr/include. So the
# search for libraries and packages stays on the target's directories
# (CMAKE_LIBRARY_ARCHITECTURE), while programs (readelf, strip, ...) are the
# build machine's.
set(CMAKE_C_COMPILER ${WIFI_API_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${WIFI_API_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${WIFI_API_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${WIFI_API_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (for libnl) reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${WIFI_API_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
# Never let a library search fall back to the build machine's own
# architecture directory.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
  set(_wifi_qemu qemu-arm)
else()
  set(_wifi_qemu qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
# The emulator runs the target's programs with the target's loader and C
# library from the multiarch packages (libc6:<arch>, libstdc++6:<arch>, in
# /lib/<triplet> and /usr/lib/<triplet>): the same libraries a device of that
# architecture runs. Not with "-L /usr/<triplet>": the cross compiler's own
# copy of the C library there (libc6-<arch>-cross 2.36-8cross1) breaks fork()
# under qemu 7.2: after qemu answers set_robust_list with ENOSYS, the armhf
# child dies of SIGSEGV at address 4 and the arm64 child hangs.
set(CMAKE_CROSSCOMPILING_EMULATOR ${_wifi_qemu})
