#!/usr/bin/env bash
# Checks what a user gets: the staged install, the manual page, the Debian package (installed
# for real and run), and the Windows zip (its program runs the worked example under Wine).
# Usage: packaging/check.sh RELEASE_BUILD WINDOWS_BUILD   (after make package)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
release=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "packaging check: $*" >&2; exit 1; }
worked_run() { printf 'demo\n\n\n0\n9\n' | "$@" >/dev/null && cmp -s demo.txt "$top/tests/e2e/worked-output.txt"; }

# The staged install.
DESTDIR="$work/stage" cmake --install "$release" --prefix /usr >/dev/null
for file in usr/bin/tblextract usr/share/man/man1/tblextract.1.gz usr/share/doc/tblextract/README.md \
    usr/share/doc/tblextract/examples/demo.tbl usr/share/doc/tblextract/examples/demo.nes; do
    [ -f "$work/stage/$file" ] || fail "the install lacks $file"
done

# The manual page renders without a warning.
warnings=$(groff -man -ww -z "$top/doc/tblextract.1" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"

# The Debian package holds the program and the manual page, installs, and works.
deb=$(ls "$release"/tblextract_*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$contents"
grep -q ' ./usr/bin/tblextract$' <<<"$contents" || fail "the package lacks the program"
grep -q ' ./usr/share/man/man1/tblextract.1.gz$' <<<"$contents" || fail "the package lacks the manual page"
dpkg -i "$deb" >/dev/null
mkdir "$work/deb" && cd "$work/deb" && cp /usr/share/doc/tblextract/examples/* .
worked_run tblextract || fail "the installed program does not run the worked example"
man -w tblextract >/dev/null || fail "man does not find the installed manual page"
dpkg -r tblextract >/dev/null

# The Windows zip: tblextract.exe, the README and the example, runnable as they stand.
zip=$(ls "$windows"/tblextract-*-windows-x86_64.zip)
mkdir "$work/zip" && cd "$work/zip" && unzip -q "$zip"
for file in tblextract.exe README.md examples/demo.tbl examples/demo.nes; do
    [ -f "$file" ] || fail "the zip lacks $file"
done
cd examples
export WINEDEBUG=-all WINEPREFIX="$windows/wineprefix"
mkdir -p "$WINEPREFIX"
worked_run wine ../tblextract.exe || fail "the zipped program does not run the worked example under Wine"
echo "packaging check: install, manual page, Debian package and Windows zip are sound"
