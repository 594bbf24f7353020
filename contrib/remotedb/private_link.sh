#!/bin/sh
# Links the client library and the port routines it needs into one object
# whose symbols are private, but for the library's interface (the ZQ...
# names) and the weak definitions every object may share (inline functions,
# the exception personality's reference), which must stay mergeable.
#   private_link.sh LD OBJCOPY NM OUTPUT LIBZQ LIBPORT
set -e
ld=$1 objcopy=$2 nm=$3 out=$4 zq=$5 port=$6
"$ld" -r -o "$out.all" --whole-archive "$zq" --no-whole-archive "$port"
{
  echo '*ZQ*'
  "$nm" --defined-only "$out.all" | awk '$2 ~ /^[VWu]$/ { print $3 }'
  "$nm" --defined-only "$out.all" | awk '$3 ~ /^DW\.ref\./ { print $3 }'
} > "$out.keep"
"$objcopy" -w --keep-global-symbols="$out.keep" "$out.all" "$out"
rm -f "$out.all"
