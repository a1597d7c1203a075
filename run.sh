#!/usr/bin/env bash
# Sets up a fresh Debian machine as needed, builds, and runs one job:
#   ./run.sh demo [renderhost render args...]   render the demo scene to out/demo.png
#                                               (--frames 0:23: out/demo_0000.png ... one per frame)
#   ./run.sh demo --movie [args...]             render its second (frames 0 to 23) into
#                                               out/demo.mp4 and out/demo.gif, with ffmpeg
#   ./run.sh test                               check formatting, build and run every test,
#                                               then the sanitize and cross jobs
#   ./run.sh sanitize                           the suite under TSan and under ASan+UBSan, and
#                                               the scene-file fuzzer for 60 s
#   ./run.sh cross                              the other builds' tests: 32-bit Linux, and 64- and
#                                               32-bit Windows (mingw-w64) under Wine
#   ./run.sh format                             format the sources as .clang-format says
#   ./run.sh list                               load the module and show what it registered
#   ./run.sh bench [benchmark flags...]         run the benchmarks: figures against targets,
#                                               results and the plots in out/bench/
# CMAKE_BUILD_PARALLEL_LEVEL=N limits the build jobs on a shared machine.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libstb-dev libcli11-dev libtinyobjloader-dev libtinygltf-dev libtinyexr-dev
          assimp-testmodels python3)
# Tools nobody here wrote, which the end-to-end tests read our EXR pictures with.
TEST_PACKAGES=(openimageio-tools)
# The Khronos glTF validator (npm's gltf-validator), which checks the glTF files we ship; pinned,
# installed into the build tree and never committed.
GLTF_VALIDATOR_VERSION=2.0.0-dev.3.10
GLTF_VALIDATOR_DIR=build/tools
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

# The other builds: g++-multilib for 32-bit Linux (tinyobjloader's i386 library beside the
# amd64 one), mingw-w64 for Windows, and Wine to run the Windows tests.
CROSS_PACKAGES=(g++-multilib mingw-w64 wine64 wine32:i386 libtinyobjloader-dev:i386)

add_i386() {
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  echo "== adding the i386 architecture"
  local sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
}

# node and npm from Debian unless the machine has them already (from elsewhere, say), then the
# pinned validator into build/tools/node_modules, where the test gltf.KhronosValidator finds it.
install_gltf_validator() {
  command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || install_missing nodejs npm
  local installed
  installed=$(node -p "require('./$GLTF_VALIDATOR_DIR/node_modules/gltf-validator/package.json').version" 2>/dev/null) || true
  [ "$installed" = "$GLTF_VALIDATOR_VERSION" ] && return 0
  echo "== installing gltf-validator $GLTF_VALIDATOR_VERSION into $GLTF_VALIDATOR_DIR"
  mkdir -p "$GLTF_VALIDATOR_DIR"
  npm install --prefix "$GLTF_VALIDATOR_DIR" --no-save --no-audit --no-fund --loglevel=error \
    "gltf-validator@$GLTF_VALIDATOR_VERSION"
}

TIMES=()
timed() {  # timed LABEL COMMAND...: runs the command, notes how long it took, passes on its status
  local label=$1 start=$SECONDS rc=0; shift
  "$@" || rc=$?
  TIMES+=("$label: $((SECONDS - start)) s")
  return "$rc"
}

print_times() {
  [ ${#TIMES[@]} -eq 0 ] && return 0
  echo "== times"
  printf '   %s\n' "${TIMES[@]}"
}

trap print_times EXIT

# The C and C++ sources the formatter looks after.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then git ls-files '*.c' '*.cpp' '*.h'
  else find cmake host plugins resource tests bench -name '*.c' -o -name '*.cpp' -o -name '*.h'; fi
}

check_format() {
  install_missing clang-format
  local bad
  bad=$(sources | xargs clang-format --dry-run 2>&1 | grep -o '^[^:]*: warning' | cut -d: -f1 | sort -u) || true
  if [ -n "$bad" ]; then
    echo "== not formatted as .clang-format says (./run.sh format fixes it):"
    printf '   %s\n' $bad
    return 1
  fi
  echo "== formatting: $(sources | wc -l) files as .clang-format says"
}

cross() {
  if [ "$(dpkg --print-architecture)" != amd64 ]; then
    echo "== the cross builds need an amd64 Debian machine: skipped"
    return 0
  fi
  add_i386
  install_missing "${PACKAGES[@]}" "${CROSS_PACKAGES[@]}"
  # Each build makes only what its tests need; the test programs of Windows run under Wine.
  timed "linux-x86 build" build linux-x86
  timed "linux-x86 tests" ctest --preset linux-x86
  for preset in windows-x64 windows-x86; do
    timed "$preset build" build "$preset"
    timed "$preset tests" ctest --preset "$preset"
  done
}

build() {  # build PRESET [TARGET...]; no targets: everything
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null || return  # callers may run this where set -e is off
  if [ $# -gt 0 ]; then cmake --build --preset "$preset" --target "$@"
  else cmake --build --preset "$preset"; fi
}


# The whole suite under ThreadSanitizer and under AddressSanitizer with UBSan (module included,
# built-in BVH), then libFuzzer on the scene loader for a bounded time.
sanitize() {
  install_missing "${PACKAGES[@]}" clang libclang-rt-dev
  for preset in tsan asan; do
    timed "$preset build" build "$preset"
    timed "$preset tests" ctest --preset "$preset"
  done
  timed "fuzz build" build fuzz scene_fuzz
  local corpus; corpus=$(mktemp -d)
  cp tests/fuzz/corpus/* "$corpus"/  # new inputs go there, not into the repository
  mkdir -p build/fuzz/artifacts
  # The fuzzer's progress goes to a log; its last lines, or all of a failure's, are shown.
  local log=build/fuzz/fuzz.log status=0
  timed "fuzzing" ./build/fuzz/tests/fuzz/scene_fuzz "$corpus" -dict=tests/fuzz/scene.dict -max_total_time=60 \
    -timeout=10 -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 >"$log" 2>&1 || status=$?
  rm -rf "$corpus"
  if [ "$status" -ne 0 ]; then tail -n 60 "$log"; echo "== the fuzzer failed (log: $log)"; return "$status"; fi
  tail -n 12 "$log"
}

# The demo's second, frames 0 to 23 at 24 fps, encoded by ffmpeg: out/demo.mp4 (H.264, yuv420p
# so that every player plays it) and out/demo.gif (480 pixels wide on a palette of its own: the
# README's moving picture, docs/images/demo.gif). The frames stay in out/demo_frames/.
demo_movie() {
  local a
  for a in "$@"; do
    case "$a" in
      -o|--output|--frame|--frames|-o*|--output=*|--frame=*|--frames=*)
        echo "./run.sh demo --movie renders frames 0 to 23 into out/: $a is not taken" >&2; return 2;;
    esac
  done
  local frames=out/demo_frames
  rm -rf "$frames"
  mkdir -p "$frames"
  ./build/default/bin/renderhost render examples/room.scene.json -o "$PWD/$frames/demo_####.png" --frames 0:23 "$@"
  # H.264 in yuv420p takes an even width and height.
  ffmpeg -v error -y -framerate 24 -i "$frames/demo_%04d.png" -vf "scale=trunc(iw/2)*2:trunc(ih/2)*2" \
    -c:v libx264 -pix_fmt yuv420p -crf 18 -movflags +faststart out/demo.mp4
  ffmpeg -v error -y -framerate 24 -i "$frames/demo_%04d.png" \
    -vf "scale=480:-1:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=dither=bayer:bayer_scale=4" \
    -loop 0 out/demo.gif
  echo "wrote $PWD/out/demo.mp4 and $PWD/out/demo.gif"
}

job=${1:-demo}; shift || true
case "$job" in
  demo)
    movie=0
    if [ "${1:-}" = --movie ]; then movie=1; shift; fi
    install_missing "${PACKAGES[@]}"
    if [ $movie -eq 1 ]; then install_missing ffmpeg; fi
    build default renderhost vornshader
    mkdir -p out
    # From the repository root: the screens' SCENE_FILEs (examples/stage.scene.json and
    # examples/gltf/orrery.gltf) are loaded as stored, relative to the working directory.
    if [ $movie -eq 1 ]; then demo_movie "$@"
    else ./build/default/bin/renderhost render examples/room.scene.json -o "$PWD/out/demo.png" "$@"; fi
    ;;
  list)
    install_missing "${PACKAGES[@]}"
    build default renderhost vornshader
    ./build/default/bin/renderhost list
    ;;
  test)
    timed "format check" check_format
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    timed "glTF validator" install_gltf_validator
    timed "default build" build default
    timed "default tests" ctest --preset default
    sanitize
    cross
    ;;
  sanitize)
    sanitize
    ;;
  format)
    install_missing clang-format
    sources | xargs clang-format -i
    ;;
  cross)
    cross
    ;;
  bench)
    # assimp-testmodels: a large real mesh; python3-matplotlib: bake_compare's plot.
    install_missing "${PACKAGES[@]}" valgrind gnuplot-nox assimp-testmodels python3-matplotlib
    build default benchmarks renderhost
    mkdir -p out/bench
    for b in trace portal prepare output_share load texture mesh_memory; do
      VORN_BENCH_PLOT_DATA="$PWD/out/bench/resolution.dat" ./build/default/bench/${b}_bench \
        --benchmark_out="out/bench/$b.json" --benchmark_out_format=json "$@" | tee "out/bench/$b.txt"
    done
    bench/callgrind_share.sh build/default out/bench | tee out/bench/callgrind.txt
    # The portal against a bake of the scene it shows, as whole renderhost processes (Debian's
    # python3, which has matplotlib).
    /usr/bin/python3 bench/bake_compare.py --renderhost build/default/bin/renderhost --out out/bench \
      | tee out/bench/bake_compare.txt
    echo "== every figure against its target (medians; the load each program ran under below it)"
    for b in trace portal prepare output_share load texture mesh_memory; do
      echo "-- ${b}_bench"
      grep -h -E "  target |^CPU time stolen|^load average" "out/bench/$b.txt" || true
    done
    echo "-- callgrind"
    grep -h -E "  target " out/bench/callgrind.txt || true
    echo "-- bake_compare"
    grep -h -E "  target |^CPU time stolen|^load average" out/bench/bake_compare.txt || true
    gnuplot -e "data='out/bench/resolution.dat'; out='out/bench/perf_resolution.png'" bench/resolution.gp
    echo "== results in $PWD/out/bench (plots: perf_resolution.png, bake_compare.png)"
    ;;
  *)
    echo "usage: $0 demo [--movie]|test|sanitize|cross|format|list|bench" >&2; exit 2;;
esac
