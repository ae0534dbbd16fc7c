#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks the run-time dependencies of the built library: it may need the C
# library (with its loader), libiw, libm and libnl (libnl-3 and
# libnl-genl-3, for nl80211), and nothing else: no C++
# runtime library (libstdc++), no libgcc_s, no other library. Reads the
# dynamic section with readelf, which reads the ELF files of any
# architecture, so cross builds run the same check.
# usage: check_footprint.sh LIBRARY
set -eu
lib=$1
if ! needed=$(readelf -d "$lib"); then
  echo "check_footprint: cannot read the dynamic section of $lib" >&2
  exit 1
fi
needed=$(printf '%s\n' "$needed" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
if [ -z "$needed" ]; then
  echo "check_footprint: $lib has no NEEDED entries (not a dynamically linked library?)" >&2
  exit 1
fi
status=0
for n in $needed; do
  case $n in
    libc.so.*|libm.so.*|libiw.so.*|libnl-3.so.*|libnl-genl-3.so.*|ld-linux*.so.*) ;;
    *) echo "check_footprint: $lib needs $n (allowed: libc, libm, libiw, libnl-3, libnl-genl-3)"; status=1 ;;
  esac
done
if [ $status = 0 ]; then
  echo "footprint: $(basename "$lib") needs only:" $needed
fi
exit $status
