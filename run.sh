#!/usr/bin/env bash
# Sets up a fresh Debian machine as needed, builds, and runs one job:
#   ./run.sh demo [renderhost render args...]   render the demo scene to out/demo.png
#                                               (--frames 0:23: out/demo_0000.png ... one per frame)
#   ./run.sh test                               build and run every test
#   ./run.sh list                               load the module and show what it registered
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libstb-dev libcli11-dev libtinyobjloader-dev)
if [ "$(dpkg --print-architecture)" = amd64 ]; then PACKAGES+=(libembree-dev); fi

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build() {  # build PRESET [TARGET...]; no targets: everything
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null
  if [ $# -gt 0 ]; then cmake --build --preset "$preset" --target "$@"
  else cmake --build --preset "$preset"; fi
}

job=${1:-demo}; shift || true
case "$job" in
  demo)
    install_missing "${PACKAGES[@]}"
    build default renderhost vornshader
    mkdir -p out
    # From the repository root: the screen's SCENE_FILE (examples/stage.scene.json) is loaded
    # as stored, relative to the working directory.
    ./build/default/bin/renderhost render examples/room.scene.json -o "$PWD/out/demo.png" "$@"
    ;;
  list)
    install_missing "${PACKAGES[@]}"
    build default renderhost vornshader
    ./build/default/bin/renderhost list
    ;;
  test)
    install_missing "${PACKAGES[@]}"
    build default
    ctest --preset default
    ;;
  *)
    echo "usage: $0 demo|test|list" >&2; exit 2;;
esac
