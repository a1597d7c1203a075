#!/usr/bin/env bash
# Runs a Windows program under Wine, headless: wine-run.sh wine64|wine PROGRAM [ARGS...]
# The Wine prefix lives in a temporary folder, one per width, made once (under a lock, as
# ctest runs tests side by side) and reused. WINE_PREFIX_ROOT moves it.
set -euo pipefail
loader=$1; shift

case "$loader" in
  wine64) arch=win64 ;;
  wine) arch=win32 ;;
  *) echo "wine-run.sh: unknown loader '$loader'" >&2; exit 2 ;;
esac
# Debian's wine64/wine32 packages put the loaders in /usr/lib/wine; the wine package links them.
exe=$(command -v "$loader" || true)
[ -n "$exe" ] || exe=/usr/lib/wine/$loader
[ -x "$exe" ] || { echo "wine-run.sh: $loader is not installed" >&2; exit 127; }

export WINEDEBUG=-all
export WINEARCH=$arch
export WINEPREFIX=${WINE_PREFIX_ROOT:-${TMPDIR:-/tmp}}/vornshader-wine-$(id -u)-$arch
# No Mono or Gecko installers: nothing here needs .NET or HTML, and no dialog may appear.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

server=$(dirname "$exe")/wineserver
[ -x "$server" ] || server=$(command -v wineserver || echo wineserver)

mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.vorn-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$exe" wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
    # wineboot returns before its server has written everything down.
    "$server" -w 2>/dev/null 9>&- || true
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run.sh: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
    touch "$WINEPREFIX/.vorn-ready"
  fi
  # A server that outlives each program by a minute: starting one costs seconds, and ctest
  # starts a program per test. When this call started it, Wine's background services are
  # started here too, away from the program's output: they would hold its pipes open, and
  # whoever reads them (ctest, test discovery) would wait for them.
  if "$server" -p60 >/dev/null 2>&1 9>&-; then
    "$exe" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"

# Under a loaded machine Wine now and then fails to start a program at all: it exits at once,
# having written nothing, where any of our programs writes before it can fail. That one case
# is Wine's, not the program's: it is said on stderr and run once more.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
"$exe" "$@" >"$out" 2>"$err" || status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine-run.sh: Wine started nothing (status $status, no output): once more" >&2
  status=0
  "$exe" "$@" >"$out" 2>"$err" || status=$?
fi
cat "$out"
cat "$err" >&2
exit "$status"
