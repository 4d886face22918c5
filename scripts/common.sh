# Shared by scripts/run and scripts/test: set-up, configure and build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUAVEN_BUILD_DIR:-$ROOT/build}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
# Let clones in other folders share the cache: paths are hashed relative to the checkout.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Take the headers a unit read from the compiler's own dependency file instead of running the
# preprocessor a second time on every cache miss.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"

quaven_build() {
  "$ROOT/scripts/setup"
  # CI builds without debug information (see .ci/run); a developer's build keeps line tables.
  local type="${QUAVEN_BUILD_TYPE:-RelWithDebInfo}"
  if [ ! -f "$BUILD_DIR/build.ninja" ] ||
     ! grep -qsx "CMAKE_BUILD_TYPE:STRING=$type" "$BUILD_DIR/CMakeCache.txt"; then
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$type"
  fi
  # Half the cores: on the virtual machines we build on, compilers on every core slow each
  # other so much (a unit costs about 3.5 times the CPU with eight at once as alone) that the
  # build finishes in nearly the same time with half of them, at far less CPU.
  local jobs=$(($(nproc) / 2))
  ((jobs >= 2)) || jobs=2
  cmake --build "$BUILD_DIR" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}" "$@"
}
