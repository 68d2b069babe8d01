#!/usr/bin/env bash
# The kel demo: a session of the stand-in CAD host korv, run from the build
# tree on examples/kel-demo.ks in a temporary directory of its own (TAV.INI,
# the FoxPro catalog it names, the drawing demo.kvd), whose transcript it
# prints. Until the module kel is built the host tests' probe module stands
# in for it. Exits with korv's status (1 when a check of the script failed).
#   examples/kel-demo.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
korv=$build/host/korv
module=$build/tests/host/probe/qdhost_probe.so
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

; The environment the module connects to, served by the FoxPro driver.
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
sed "s#@PROBE@#$module#g" "$root/examples/kel-demo.ks" > "$dir/kel-demo.ks"

echo "Temporary directory $dir (TAV.INI, the catalog, demo.kvd; removed at the end)"
status=0
(cd "$dir" && TAV="$dir" TAV_IPC_NAMESPACE=$(basename "$dir") "$korv" --module "$module" \
  --dialogs "$root/tests/host/probe" --drawing demo.kvd --script kel-demo.ks --transcript transcript.txt \
  >/dev/null) || status=$?
sed "s#$module#PROBE#g; s#$dir#DEMO#g" "$dir/transcript.txt"
[ "$status" -eq 0 ] && echo "kel demo: every step went as expected" || echo "kel demo: a step failed (korv exit $status)"
exit "$status"
