# Sourced by ./test and ./run: makes sure the Debian packages a build needs are present.
# As root it installs what is missing; otherwise it prints the one apt-get line needed and fails.

# What building and running the program needs; ./run asks for these alone.
corvane_program_packages="cmake ninja-build g++ pkg-config libncurses-dev libsqlite3-dev libical-dev libicu-dev libfontconfig-dev zlib1g-dev fonts-dejavu-core"
# What the tests and benchmarks add on top (./test asks for both lists): khard, khal, calcurse and
# python3-vobject read the exported cards and calendars back, poppler-utils looks into the PDF
# and qpdf checks its structure, python3-fonttools the fonts embedded in it; nano is the word
# processor the program starts; clang with its runtime libraries builds the libFuzzer targets;
# radicale (a CardDAV server) and vdirsyncer carry the sync tests' cards between two machines.
corvane_test_packages="googletest libgtest-dev libbenchmark-dev sqlite3 tmux locales clang libclang-rt-dev khard khal python3-vobject calcurse poppler-utils qpdf python3-fonttools nano radicale vdirsyncer"

corvane_ensure_packages() {  # corvane_ensure_packages PACKAGE...
  local missing="" p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >&2
  else
    echo "Corvane needs these packages. Install them with:" >&2
    echo "  sudo apt-get install -y$missing" >&2
    return 1
  fi
}

# corvane_build DIR [cmake options...]: configure when needed, then build everything, or only
# the target named by corvane_target when that is set.
corvane_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >&2 || return 1
  elif [ $# -gt 0 ]; then
    # The tree may have been configured by ./run without the test packages; the options
    # (CORVANE_TESTS=ON among them) must hold before it is built for testing.
    cmake -S . -B "$dir" "$@" >&2 || return 1
  fi
  cmake --build "$dir" ${corvane_target:+--target "$corvane_target"} >&2
}
