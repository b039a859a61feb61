#!/usr/bin/env bash
# Checks what a user gets: the staged install, the manual page, the Debian package (installed
# for real and run), and the Windows zip (its program runs the worked example under Wine).
# Usage: packaging/check.sh RELEASE_BUILD WINDOWS_BUILD   (after make package package-windows)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
release=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "packaging check: $*" >&2; exit 1; }
worked_run() { printf 'demo\n\n\n0\n9\n' | "$@" >/dev/null && cmp -s demo.txt "$top/tests/e2e/worked-output.txt"; }

# The staged install, under two prefixes: the manual page names the examples where they are.
for prefix in /usr /opt/tblextract; do
    stage="$work/stage$prefix"
    # As make install does it: the program stripped.
    DESTDIR="$stage" cmake --install "$release" --prefix "$prefix" --strip >/dev/null
    ! readelf -S "$stage$prefix/bin/tblextract" | grep -q '\.symtab' || fail "the install under $prefix is not stripped"
    for file in bin/tblextract share/man/man1/tblextract.1.gz share/doc/tblextract/README.md \
        share/doc/tblextract/copyright share/doc/tblextract/changelog.gz \
        share/doc/tblextract/examples/demo.tbl share/doc/tblextract/examples/demo.nes; do
        [ -f "$stage$prefix/$file" ] || fail "the install under $prefix lacks $file"
    done
    page=$(gzip -dc "$stage$prefix/share/man/man1/tblextract.1.gz")
    grep -q "$prefix/share/doc/tblextract/examples" <<<"$page" || fail "the manual page under $prefix names other examples"
    ! grep -q '@DOCDIR@' <<<"$page" || fail "the manual page under $prefix kept a placeholder"
    # The manual page renders without a warning.
    warnings=$(groff -man -ww -z <<<"$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
done

# The Debian package holds the program and the manual page, installs, and works.
deb=$(ls "$release"/tblextract_*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$contents"
grep -q ' ./usr/bin/tblextract$' <<<"$contents" || fail "the package lacks the program"
grep -q ' ./usr/share/man/man1/tblextract.1.gz$' <<<"$contents" || fail "the package lacks the manual page"
grep -q ' ./usr/share/doc/tblextract/copyright$' <<<"$contents" || fail "the package lacks the copyright file"
grep -q ' ./usr/share/doc/tblextract/changelog.gz$' <<<"$contents" || fail "the package lacks the changelog"
dpkg -i "$deb" >/dev/null
mkdir "$work/deb" && cd "$work/deb" && cp /usr/share/doc/tblextract/examples/* .
worked_run tblextract || fail "the installed program does not run the worked example"
man -w tblextract >/dev/null || fail "man does not find the installed manual page"
[ "$(tblextract --version)" = "tblextract $(dpkg-deb -f "$deb" Version)" ] || fail "the installed program gives another version"
dpkg -r tblextract >/dev/null

# The Windows zip: tblextract.exe, the README and the example, runnable as they stand.
zip=$(ls "$windows"/tblextract-*-windows-x86_64.zip)
mkdir "$work/zip" && cd "$work/zip" && unzip -q "$zip"
for file in tblextract.exe README.md LICENSE.txt CHANGELOG.txt examples/demo.tbl examples/demo.nes; do
    [ -f "$file" ] || fail "the zip lacks $file"
done
cd examples
export WINEDEBUG=-all WINEPREFIX="$windows/wineprefix"
mkdir -p "$WINEPREFIX"
worked_run wine ../tblextract.exe || fail "the zipped program does not run the worked example under Wine"
echo "packaging check: install, manual page, Debian package and Windows zip are sound"
