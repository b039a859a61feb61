#!/usr/bin/env bash
# Runs the pipe-driven end-to-end tests (built in BUILD) against the Windows program built in
# WINDOWS_BUILD, under Wine with a fresh prefix inside WINDOWS_BUILD.
# Usage: tests/e2e/run_under_wine.sh BUILD WINDOWS_BUILD
set -euo pipefail
build=$1
windows_build=$(cd "$2" && pwd)
export WINEDEBUG=-all
export WINEPREFIX="$windows_build/wineprefix"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One Wine server for all runs, kept while they last, so that each start of the program is quick.
wineserver -p
trap 'wineserver -k || true' EXIT
wineboot -i >/dev/null 2>&1 || true
TBLEXTRACT_WINDOWS_EXE="$windows_build/tblextract.exe" "$build/tests/e2e_tests" \
  --gtest_filter='Pipe.*:HostileInput.*:Reasons.*:CommandLine.*:Batch.*:WindowsConsole.*'
