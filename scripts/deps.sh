# Sourced by ./test and ./run: makes sure the Debian packages the build needs are present.
# As root it installs what is missing; otherwise it prints the one apt-get line needed and fails.
corvane_packages="cmake ninja-build g++ pkg-config libncurses-dev libsqlite3-dev sqlite3 googletest libgtest-dev libbenchmark-dev tmux locales"

corvane_ensure_packages() {
  local missing="" p
  for p in $corvane_packages; do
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

corvane_build() {  # corvane_build DIR [cmake options...]
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >&2 || return 1
  fi
  cmake --build "$dir" >&2
}
