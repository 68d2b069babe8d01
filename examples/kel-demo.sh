#!/usr/bin/env bash
# The kel demo: a session of the stand-in CAD host korv with the module kel
# loaded, run from the build tree on examples/kel-demo.ks in a temporary
# directory of its own (TAV.INI, the empty FoxPro catalog it names, the
# drawing demo.kvd). Prints the session's transcript and the CDF file that
# KELEXPORT wrote. Exits with korv's status (1 when a check of the script
# failed).
#   examples/kel-demo.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
korv=$build/host/korv
module=$build/kel/module/kel.so
for f in "$korv" "$module"; do
  [ -e "$f" ] || { echo "kel-demo: $f is missing; build the project first" >&2; exit 1; }
done

dir=$(mktemp -d /tmp/kel-demo-XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/catalog/shop"
cat > "$dir/TAV.INI" <<INI
; TAV.INI of the kel demo
[TAV]
Debug=No
Path=$build/data

[Character Sets]
cp1252=cs-cp1252.xmx

[Collations]
FOX_MACHINE_cp1252=co-FOX_MACHINE_cp1252.xmx
FOX_NOCASE_cp1252=co-FOX_NOCASE_cp1252.xmx

; The environment the module connects to, served by the FoxPro driver, and
; the catalog kel shows in it.
[ENVIRONMENTS]
Demo=Demo

[KEL_CATALOGS]
Demo=DEMO

[Demo]
Driver=FoxDriver
DEMO=$dir/catalog
DEMO.SHOP=shop
CATALOG=DEMO
SCHEMA=SHOP
NAMES=cp1252

[FOXPRO CODEPAGE NUMBERS]
cp1252=3

[FoxDriver]
Path=$build/drivers/fox/tavfxp
INI
cp "$root/examples/kel-demo.ks" "$dir/kel-demo.ks"

echo "Temporary directory $dir (TAV.INI, the catalog, demo.kvd, doors.cdf; removed at the end)"
status=0
(cd "$dir" && TAV="$dir" TAV_IPC_NAMESPACE=$(basename "$dir") "$korv" --module "$module" \
  --drawing demo.kvd --script kel-demo.ks --transcript transcript.txt \
  >/dev/null) || status=$?
sed "s#$module#KEL#g; s#$dir#DEMO#g" "$dir/transcript.txt"
if [ -f "$dir/doors.cdf" ]; then
  echo "-- doors.cdf, written by KELEXPORT:"
  cat "$dir/doors.cdf"
fi
[ "$status" -eq 0 ] && echo "kel demo: every step went as expected" || echo "kel demo: a step failed (korv exit $status)"
exit "$status"
