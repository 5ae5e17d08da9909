#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with prefix /usr, checks that the files land where
# the package needs them, and runs the installed programs: --help without a display, and where an
# installed copy, a portable copy and --home keep their options.
#
#   destdir_install.sh BUILD_DIR
set -uo pipefail

build=${1:?usage: destdir_install.sh BUILD_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/tessavo-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
passed=0
failed=0

ok() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*" >&2
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then ok; else fail "$what"; fi
}

if ! DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

# --- What lands where ----------------------------------------------------------------------------
usr=$root/usr
for program in tessavo tessavo-cli; do
  check "$program is an executable in bin" test -x "$usr/bin/$program"
done
check "the skin library under lib/tessavo/skin" test -f "$usr/lib/tessavo/skin/libtessavo-skin.so"
check "no skin library beside the installed program" test ! -e "$usr/bin/libtessavo-skin.so"
desktop=$usr/share/applications/org.tessavo.Tessavo.desktop
metainfo=$usr/share/metainfo/org.tessavo.Tessavo.metainfo.xml
check "the menu entry" test -f "$desktop"
check "the AppStream metainfo" test -f "$metainfo"
for size in 16 22 24 32 48 64 128 256; do
  check "the ${size}x${size} icon" test -s "$usr/share/icons/hicolor/${size}x${size}/apps/tessavo.png"
done
for page in tessavo-cli tessavo; do
  check "the manual page $page.1.gz is whole" gzip -t "$usr/share/man/man1/$page.1.gz"
done
check "the copyright file" test -f "$usr/share/doc/tessavo/copyright"

# The menu entry and the metainfo name what is installed.
exec_line=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop" 2>/dev/null)
icon_line=$(sed -n 's/^Icon=//p' "$desktop" 2>/dev/null)
check "Exec= names an installed program ($exec_line)" test -n "$exec_line" -a -x "$usr/bin/$exec_line"
check "Icon= names an installed icon ($icon_line)" \
  test -n "$icon_line" -a -f "$usr/share/icons/hicolor/48x48/apps/$icon_line.png"
check "the metainfo launches the installed menu entry" \
  grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo"

desktop_says=$(desktop-file-validate "$desktop" 2>&1)
check "the menu entry validates: $desktop_says" test $? = 0
metainfo_says=$(appstreamcli validate --no-net "$metainfo" 2>&1)
check "the metainfo validates: $metainfo_says" test $? = 0

# Nothing from the build tree: no test or sandbox files, no static libraries, no run path into it.
unexpected=$(cd "$root" && find . -type f \( -name '*sandbox*' -o -name '*test*' -o -name '*.a' \))
check "no sandbox, test or static library installed: ${unexpected:-none}" test -z "$unexpected"
for file in "$usr/bin/tessavo" "$usr/bin/tessavo-cli" "$usr/lib/tessavo/skin/libtessavo-skin.so"; do
  check "$(basename "$file") keeps no run path into the build folder" \
    bash -c '! readelf -d "$1" | grep -E "R(UN)?PATH" | grep -qF "$2"' _ "$file" "$build"
  check "$(basename "$file") finds every library it links" \
    bash -c '! ldd "$1" | grep -q "not found"' _ "$file"
done

# --- The installed programs ----------------------------------------------------------------------
# Each run gets a user of its own: fresh home, config and cache folders, and no display.
user_env() {  # user_env NAME: prints the variables for env(1)
  local u=$work/users/$1
  mkdir -p "$u/home" && mkdir -p -m 700 "$u/runtime"
  echo "HOME=$u/home XDG_CONFIG_HOME=$u/config XDG_CACHE_HOME=$u/cache XDG_RUNTIME_DIR=$u/runtime"
}
run() {  # run USER PROGRAM ARGS...: output in $work/out, status returned
  local user=$1
  shift
  # shellcheck disable=SC2046
  # Nobody is there to answer a message box: the window says it on stderr instead.
  env -u DISPLAY -u WAYLAND_DISPLAY $(user_env "$user") \
    QT_QPA_PLATFORM=offscreen TESSAVO_UNATTENDED=1 timeout 60 "$@" >"$work/out" 2>&1
}

for program in tessavo tessavo-cli; do
  # Qt must not be asked for a display before the usage is printed.
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work" \
    timeout 60 "$usr/bin/$program" --help >"$work/out" 2>&1
  status=$?
  check "installed $program --help exits 0 without a display (status $status)" test $status = 0
  check "installed $program --help prints the usage" grep -q "usage: $program" "$work/out"
done

# The folders table: one copy of the programs, an optional --home, and the folder that must hold
# the options. Every run must leave the other candidate folders alone.
portable=$work/portable
mkdir -p "$portable"
cp "$usr/bin/tessavo" "$usr/bin/tessavo-cli" "$usr/lib/tessavo/skin/libtessavo-skin.so" "$portable/"
bare=$work/bare-copy  # the programs alone, without the skin library
mkdir -p "$bare"
cp "$usr/bin/tessavo" "$usr/bin/tessavo-cli" "$bare/"
override=$work/chosen-home

# name | program folder | --home | options folder | cache folder | packages folder
cases=(
  "installed|$usr/bin||@config|@cache|@documents"
  "portable|$portable||$portable|$portable|$portable"
  "portable-without-skin|$bare||$bare|$bare|$bare"
  "installed-home|$usr/bin|$override/i|$override/i|$override/i|$override/i"
  "portable-home|$portable|$override/p|$override/p|$override/p|$override/p"
)

snapshot() { (cd "$1" && find . | LC_ALL=C sort); }

for row in "${cases[@]}"; do
  IFS='|' read -r name dir home want_options want_cache want_packages <<<"$row"
  u=$work/users/$name
  config=$u/config/tessavo
  cache=$u/cache/tessavo
  documents=$u/home/Documents/Tessavo
  resolve() {
    case $1 in
      @config) echo "$config" ;;
      @cache) echo "$cache" ;;
      @documents) echo "$documents" ;;
      *) echo "$1" ;;
    esac
  }
  want_options=$(resolve "$want_options")
  want_cache=$(resolve "$want_cache")
  want_packages=$(resolve "$want_packages")
  home_args=()
  [[ -n $home ]] && home_args=(--home "$home")
  before=$(snapshot "$dir")

  # The command line writes its options (the user's own keys) into its program folder.
  run "$name" "$dir/tessavo-cli" "${home_args[@]}" keys add case-key case-secret
  status=$?
  check "$name: tessavo-cli keys add exits 0 (status $status: $(head -c 300 "$work/out"))" \
    test $status = 0
  check "$name: tessavo-cli keeps its options in $want_options" \
    test -f "$want_options/options/credentials.xml"
  run "$name" "$dir/tessavo-cli" "${home_args[@]}" keys list
  check "$name: tessavo-cli reads them back" grep -qx "case-key" "$work/out"

  # The window reads its options from the same folder: a deploy.ini with a bad line there stops it
  # at start with a message naming that file (and a bad --set stops it anyway, so it never waits
  # for a credential service).
  mkdir -p "$want_options/options"
  printf '[deploy]\ntimeoutSeconds=soon\n' >"$want_options/options/deploy.ini"
  run "$name" "$dir/tessavo" "${home_args[@]}" --set noSuchSetting=1
  status=$?
  check "$name: the window stops at start with status 2 (status $status)" test $status = 2
  check "$name: the window reads $want_options/options/deploy.ini ($(head -c 300 "$work/out"))" \
    grep -qF "$want_options/options/deploy.ini" "$work/out"
  rm -f "$want_options/options/deploy.ini"
  check "$name: the window made its cache folder $want_cache" test -d "$want_cache"
  check "$name: the window made its packages folder $want_packages" test -d "$want_packages"

  # The folders of the other layouts stay untouched.
  if [[ $want_options != "$config" ]]; then
    check "$name: nothing under the config folder" test ! -e "$config"
    check "$name: nothing under the cache folder" test ! -e "$cache"
    check "$name: nothing under Documents" test ! -e "$documents"
  fi
  if [[ $want_options != "$dir" ]]; then
    check "$name: the program folder is left as it was" test "$before" = "$(snapshot "$dir")"
  fi
done

echo "$passed passed, $failed failed"
[[ $failed == 0 ]]
