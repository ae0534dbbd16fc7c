#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Compares the dynamic symbols that the built library defines with the list
# of names it must export. Fails on any exported name outside the list, and,
# with --all, on any listed name that is not exported.
# usage: check_exports.sh LIBRARY NAMES_FILE [--all]
set -euo pipefail
lib=$1 names=$2 mode=${3:-}
exported=$(nm -D --defined-only "$lib" | awk '{print $NF}' |
  grep -v -x -e _init -e _fini -e __bss_start -e _edata -e _end |
  grep -v -e '^__odr_asan' -e '^__asan' -e '^__ubsan' | sort -u)  # a sanitizer build's own markers
wanted=$(grep -v '^#' "$names" | sed '/^$/d' | sort -u)
extra=$(comm -23 <(printf '%s\n' "$exported") <(printf '%s\n' "$wanted"))
missing=$(comm -13 <(printf '%s\n' "$exported") <(printf '%s\n' "$wanted"))
status=0
if [ -n "$extra" ]; then
  echo "exported but not in the list of exported names:"; printf '  %s\n' $extra; status=1
fi
if [ -n "$missing" ]; then
  echo "listed but not exported:"; printf '  %s\n' $missing
  if [ "$mode" = --all ]; then status=1; fi
fi
if [ $status = 0 ]; then echo "exported symbols: $(printf '%s\n' "$exported" | wc -l) names, all in the list"; fi
exit $status
