#!/usr/bin/env bash
# The Debian package as a plant's IT person gets it: built from the finished build, checked by
# lintian (no errors), holding its files in Debian's places, and, unpacked into a temporary root,
# running erp-host with the module, schema and libraries it carries: --help, a demo plant
# installed from the packaged schema, the commissioning report, and the station opened and
# closed headless. systemd-analyze accepts the service unit.
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/pa-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package_check: $*" >&2; exit 1; }

PA_BUILD_DIR=$build bash "$src/scripts/package" >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "scripts/package failed"; }
deb=$(ls "$build"/package/producao-automatizada_*.deb)

# lintian: errors fail; the warnings left are listed in the README.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian reports errors"; fi

# The files, where Debian expects them.
dpkg-deb -c "$deb" | awk '{print $1, $2, $6}' >"$work/conteudo.txt"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for f in ./usr/bin/erp-host ./usr/bin/linesim \
  "./usr/lib/$multiarch/producao-automatizada/libProducaoAutomatizada.so" \
  "./usr/lib/$multiarch/producao-automatizada/libWTClient.so" \
  ./usr/share/producao-automatizada/schema/common/010_host.sql \
  ./usr/share/producao-automatizada/schema/postgresql/000_schemas.sql \
  ./usr/share/producao-automatizada/schema/sqlite/000_base.sql \
  ./usr/share/producao-automatizada/schema/demo/010_host.sql \
  ./usr/share/producao-automatizada/zplrender/render.js \
  ./usr/share/producao-automatizada/exemplo-etiqueta.json \
  ./usr/share/producao-automatizada/translations/producao_automatizada_es.ts \
  ./usr/share/doc/producao-automatizada/README.md ./usr/share/doc/producao-automatizada/copyright \
  ./lib/systemd/system/producao-automatizada@.service \
  ./usr/libexec/producao-automatizada/pausa-reinicio; do
  grep -q " $f\$" "$work/conteudo.txt" || fail "the package lacks $f"
done
grep -q '^-rw-r----- root/root ./etc/producao-automatizada/producao_automatizada.ini$' "$work/conteudo.txt" ||
  fail "the settings file is not readable by root and its group only"
dpkg-deb -e "$deb" "$work/control"
grep -qx /etc/producao-automatizada/producao_automatizada.ini "$work/control/conffiles" || fail "the settings file is no conffile"
grep -q '^Recommends:.*nodejs' "$work/control/control" || fail "nodejs is not recommended"
if grep '^Depends:' "$work/control/control" | grep -q nodejs; then fail "nodejs is a dependency"; fi
grep -q '^Depends:.*libqt6core6' "$work/control/control" || fail "the run-time libraries are not computed"
# Nothing of the build tree travels in the package.
root="$work/root"
dpkg -x "$deb" "$root"
if grep -rlF "$build" "$root" >"$work/arvore.txt"; then cat "$work/arvore.txt" >&2; fail "files name the build tree"; fi

host="$root/usr/bin/erp-host"
env -u PRODUCAO_AUTOMATIZADA_CONFIG "$host" --help | grep -q -- '--check' || fail "erp-host --help"

# A demo plant from the packaged schema, then the report and a station run, all with the program,
# module and schema of the package (found beside the program).
plant="$work/plant"
mkdir -p "$plant/tmp"
cat >"$plant/p.ini" <<INI
[Database]
Driver=QSQLITE
Name=$plant/db
User=ZELTA_DEMO
RolePassword=demo-role

[Station]
TempFolder=$plant/tmp
DataFolder=$plant

[Opc]
Library=$root/usr/lib/$multiarch/producao-automatizada/libWTClient.so
INI
export QT_QPA_PLATFORM=offscreen ClientName=ESTACAO-DEMO
unset QT_LOGGING_RULES PRODUCAO_AUTOMATIZADA_CONFIG
"$host" --config "$plant/p.ini" --install-schema --demo --no-station --headless 2>"$work/install.err" ||
  { cat "$work/install.err" >&2; fail "the packaged schema did not install"; }
sqlite3 "$plant/db/zelta_pcp.db" "UPDATE parametro_balanca SET porta_impressora_1 = '$plant/etiquetas.prn'"
if ! "$host" --config "$plant/p.ini" --check >"$work/check.txt" 2>&1; then
  cat "$work/check.txt" >&2
  fail "erp-host --check of the package failed"
fi
cat "$work/check.txt"
grep -q '^OK   esquema: atual (scripts de /' "$work/check.txt" || fail "the report did not use the packaged schema"
grep -qF "esquema: atual (scripts de $root/usr/share/producao-automatizada/schema)" "$work/check.txt" ||
  fail "the report did not use the packaged schema"
"$host" --config "$plant/p.ini" --headless --quit-after 1 >"$work/station.txt" 2>&1 ||
  { cat "$work/station.txt" >&2; fail "the packaged module did not open the station"; }

# The service unit, with the system's own units beside the package's.
mkdir -p "$root/lib/systemd/system"
cp -an /lib/systemd/system/. "$root/lib/systemd/system/" 2>/dev/null || true
systemd-analyze verify --root="$root" producao-automatizada@3.service || fail "systemd-analyze rejects the unit"
echo "package_check: $(basename "$deb") ok"
