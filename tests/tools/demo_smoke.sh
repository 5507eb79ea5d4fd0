#!/usr/bin/env bash
# The demo line, headless, for a few seconds on the finished build: boxes flow, each box leaves
# one status row and one label at the printer, and the labels are drawn when the renderer is there.
set -euo pipefail
root=$1 build=$2 line=${3:-serial}
dir=$(mktemp -d /tmp/pa-demo.XXXXXX)
trap 'rm -rf "$dir"' EXIT
out="$dir/console.txt"
env -u DISPLAY -u WAYLAND_DISPLAY PA_DEMO_DIR="$dir/demo" PA_BUILD_DIR="$build" PA_DEMO_NO_BUILD=1 \
  bash "$root/scripts/demo" --line "$line" --quit-after 12 >"$out" 2>&1 || { cat "$out"; exit 1; }
fail() { echo "demo smoke: $*"; cat "$out"; exit 1; }
caixas=$(grep -c '^Caixa ' "$out" || true)
gravadas=$(grep -c '^Caixa .* kg, etiqueta ' "$out" || true)
[ "$gravadas" -ge 1 ] || fail "no box recorded"
linhas=$(sqlite3 "$dir/demo/db/zelta_pcp.db" \
  "SELECT COUNT(*) FROM producao_automatica WHERE id_producao_automatica < 9000000")
[ "$linhas" -eq "$caixas" ] || fail "$caixas boxes printed, $linhas status rows"
etiquetas=$(grep -o '\^XA' "$dir/demo/etiquetas.prn" | wc -l)
[ "$etiquetas" -eq "$caixas" ] || fail "$caixas boxes, $etiquetas labels at the printer"
if [ -f "$root/tools/zplrender/node_modules/zpl-renderer-js/package.json" ]; then
  # Pictures are drawn off the printer's path: the first one is there by the end.
  ls "$dir"/demo/etiquetas/label-*.png >/dev/null 2>&1 || fail "no label picture"
elif [ "${CI:-}" = true ]; then
  fail "label renderer not installed"
fi
echo "demo smoke: $caixas boxes, $gravadas recorded, $etiquetas labels"
