# How the scripts configure a build folder; sourced, not run. A folder configured before
# keeps its generator (the README's hand build uses CMake's default, a script Ninja), since
# CMake refuses another one for a configured folder.
#
#   kestrix_configure BUILD [CMAKE OPTION...]

kestrix_source_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# The generator BUILD was configured with; Ninja for a new folder.
kestrix_generator() {
  local cache=$1/CMakeCache.txt generator=
  [ -f "$cache" ] && generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$cache")
  echo "${generator:-Ninja}"
}

kestrix_configure() {
  local build=$1
  shift
  cmake -S "$kestrix_source_root" -B "$build" -G "$(kestrix_generator "$build")" "$@"
}
