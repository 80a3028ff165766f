#!/usr/bin/env bash
# The Debian package (make package): its control fields and contents, the desktop entry and
# AppStream description validated, and the programs run from an extracted copy with no
# checkout around: tovanix-headless through a whole agent run, tovanix under Xvfb to its
# first window.
# Usage: package_test.sh BUILD_DIR
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
pids=()
app_session=
# The desktop program runs in a session of its own: the session bus and the accessibility
# bus launcher it brings up outlive their parents, and only the session finds them all.
end_app() {
  [ -n "$app_session" ] || return 0
  pkill -TERM -s "$app_session" 2>/dev/null
  for _ in $(seq 1 30); do pgrep -s "$app_session" >/dev/null || break; sleep 0.1; done
  pkill -KILL -s "$app_session" 2>/dev/null
  for _ in $(seq 1 30); do pgrep -s "$app_session" >/dev/null || break; sleep 0.1; done
}
trap 'end_app; for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
check() {
  echo "ok - $*"
  passed=$((passed + 1))
}
passed=0

(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || fail "cpack failed: $(tail -20 "$work/cpack.log")"
deb=$(ls -t "$build"/tovanix_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package in $build"

# --- control fields --------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tovanix ] || fail "Package is $(field Package)"
version=$(grep -m1 -oP 'project\(tovanix VERSION \K[0-9.]+' "$root/CMakeLists.txt")
[ "$(field Version)" = "$version" ] || fail "Version $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture $(field Architecture)"
depends=$(field Depends)
for lib in libwebkit2gtk-4.1 libgtk-3 libsecret-1 libcurl libayatana-appindicator3 libsodium bash; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ -n "$(field Description)" ] || fail "no Description"
check "control fields (Depends read off the binaries: $(tr ',' '\n' <<<"$depends" | wc -l) entries)"

# --- contents ----------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/tovanix /usr/bin/tovanix-headless \
  /usr/share/applications/com.tovanix.hub.desktop /usr/share/metainfo/com.tovanix.hub.metainfo.xml \
  /usr/share/man/man1/tovanix.1 /usr/share/man/man1/tovanix-headless.1 \
  /usr/share/icons/hicolor/scalable/apps/tovanix.svg /usr/share/tovanix/icons/tovanix-tray.png; do
  grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done
for size in 16 24 32 48 64 128 256 512; do
  grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/tovanix.png" "$work/contents" || fail "no ${size}x${size} icon"
done
check "contents: programs, manual pages, desktop entry, metainfo, icons in 8 sizes and scalable"

extracted="$work/root"
dpkg-deb -x "$deb" "$extracted"
for size in 16 24 32 48 64 128 256 512; do
  file "$extracted/usr/share/icons/hicolor/${size}x${size}/apps/tovanix.png" | grep -q "$size x $size" || fail "the ${size}x${size} icon has another size"
done
! file "$extracted/usr/bin/tovanix" | grep -q "not stripped" || fail "tovanix is not stripped"
desktop-file-validate "$extracted/usr/share/applications/com.tovanix.hub.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$extracted/usr/share/metainfo/com.tovanix.hub.metainfo.xml" >"$work/appstream" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream")"
check "desktop-file-validate and appstreamcli validate pass"

# Installed and removed with dpkg into a root of its own (its own database, so the
# machine's is untouched, and its dependencies taken as present): nothing is left behind.
admin="$work/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$work/inst"
touch "$admin/status"
dpkg_here() { dpkg --admindir="$admin" --instdir="$work/inst" --force-depends --force-not-root --force-script-chrootless "$@"; }
dpkg_here -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
[ -x "$work/inst/usr/bin/tovanix" ] || fail "dpkg -i left no /usr/bin/tovanix"
dpkg_here -r tovanix >>"$work/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.log")"
left=$(find "$work/inst" -type f -o -type l)
[ -z "$left" ] || fail "dpkg -r left files behind: $left"
check "installs and removes cleanly"

# --- the extracted programs, with no checkout around -------------------------------------
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME" "$work/project"
cd "$work"
for bin in tovanix tovanix-headless; do
  "$extracted/usr/bin/$bin" --version | grep -qx "$bin $version" || fail "$bin --version"
  "$extracted/usr/bin/$bin" --help | grep -q "^Usage: $bin" || fail "$bin --help"
done
man -l "$extracted/usr/share/man/man1/tovanix.1" 2>/dev/null | grep -q "tovanix-headless" || fail "the manual page does not render"
check "--version, --help and the manual page"

request='{"id":1,"cmd":"run_agent_stream","args":{"prompt":"hello","projectDir":"'"$work/project"'","responseId":"pkg-run","systemPrompt":"","conversationContext":"","agentProvider":"claude"}}'
printf '%s\n' "$request" | PATH="$root/tests/fixtures/bin:$PATH" timeout 60 "$extracted/usr/bin/tovanix-headless" >"$work/run.out" 2>"$work/run.err" ||
  fail "tovanix-headless failed: $(cat "$work/run.err")"
grep -q '"id":1,"ok":true' "$work/run.out" || fail "the run was not accepted: $(cat "$work/run.out")"
text=$(python3 -c 'import json, sys
print("".join(m["payload"]["chunk"] for m in map(json.loads, sys.stdin) if m.get("event") == "agent-chunk"))' <"$work/run.out")
[ "$text" = "Hello, world." ] || fail "the agent's output reads \"$text\": $(cat "$work/run.out")"
grep -q '"responseId":"pkg-run".*"done":true' "$work/run.out" || fail "no final chunk: $(cat "$work/run.out")"
check "the extracted tovanix-headless runs an agent to its final chunk"

display=
for n in $(seq 140 180); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "$display" ] || fail "no free X display"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
# Started in the background without job control, so never a group leader: setsid makes the
# new session in place and $! is its id.
DISPLAY=$display setsid dbus-run-session -- "$extracted/usr/bin/tovanix" >"$work/app.out" 2>&1 &
app_session=$!
# Polled rather than `search --sync`: xdotool exits on an X error when a window goes away
# while it is being looked at (a start-up window of GTK's, say).
shown=""
for _ in $(seq 1 120); do
  if DISPLAY=$display xdotool search --onlyvisible --name '^Tovanix$' >/dev/null 2>&1; then
    shown=1
    break
  fi
  sleep 0.5
done
[ -n "$shown" ] ||
  fail "no Tovanix window within 60 s: $(tail -20 "$work/app.out")"
grep -qi "cannot find\|no such file\|placeholder" "$work/app.out" && fail "the app missed a file of its own: $(cat "$work/app.out")"
check "the extracted tovanix opens its window under Xvfb"

session_had=$(pgrep -c -s "$app_session")
end_app
left=$(pgrep -a -s "$app_session")
[ -z "$left" ] || fail "still running after the program ended: $left"
check "ending the program's session ends all $session_had of its processes (session bus and accessibility bus included)"

echo "$passed passed, 0 failed"
