#!/usr/bin/env bash
# The Debian package on a system of the release it was built on (this machine's: the
# package names the libraries of its release) that has none of the build dependencies: a
# minimal system made with debootstrap in build/debootstrap/, the package installed there
# with apt-get as a user would (dependencies only, no recommended packages), then
#   - `mavrole --version` and `mavrole --help` (in Japanese: the catalogs are found),
#   - every installed program finds its libraries,
#   - mavrole runs for a few seconds on an Xvfb inside the system, in a network namespace
#     of its own (only loopback), ends on SIGTERM with status 0, and ran its domain helper,
#     which started the file provider from /usr/libexec/mavrole.
# Needs root and Debian's mirror (about 150 MB the first time; the bare system is kept in
# build/debootstrap/base-<release> for later runs) and takes a few minutes, so it is not part of
# scripts/test. Usage: tests/package/deb_install_check.sh [mavrole_VERSION_ARCH.deb]
# (default: the one scripts/package made).
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$(pwd)
deb=${1:-$(ls build/package/mavrole_*.deb 2>/dev/null | head -n 1)}
[ -f "$deb" ] || { echo "check: no package; run scripts/package first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "check: needs root (debootstrap, chroot, namespaces)" >&2; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
deb=$(realpath "$deb")
mirror=${MAVROLE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
work=$repo/build/debootstrap
base=$work/base-$release
root=$work/root

if [ ! -f "$base/.complete" ]; then
  echo "check: debootstrap of Debian $release into $base"
  rm -rf "$base"
  debootstrap --variant=minbase "$release" "$base" "$mirror" >"$work.log" 2>&1 || {
    tail -n 20 "$work.log" >&2
    exit 1
  }
  touch "$base/.complete"
fi
rm -rf "$root"
cp -a "$base" "$root"
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror $release main
deb $mirror $release-updates main
deb ${mirror%/debian}/debian-security $release-security main
SOURCES
cp "$deb" "$root/tmp/"
name=$(basename "$deb")
cp /etc/resolv.conf "$root/etc/resolv.conf"

# Runs a command inside the system, in a mount namespace of our own (nothing stays mounted
# afterwards); `inside --isolated ...` also in a network namespace with only loopback.
inside() {
  local isolate=()
  if [ "$1" = --isolated ]; then
    isolate=(--net)
    shift
  fi
  unshare --mount --propagation private "${isolate[@]}" -- bash -c '
    root=$1; shift
    [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ] || ip link set lo up
    mount -t proc proc "$root/proc"
    mount -t sysfs sys "$root/sys"
    touch "$root/dev/fuse" && mount --bind /dev/fuse "$root/dev/fuse"
    exec chroot "$root" "$@"' inside "$root" "$@"
}

echo "check: apt-get install ./$name"
inside env DEBIAN_FRONTEND=noninteractive bash -c "apt-get update -qq && \
  apt-get install -y -qq --no-install-recommends ./tmp/$name" >"$work/apt.log" 2>&1 || {
  tail -n 30 "$work/apt.log" >&2
  exit 1
}
echo "check: installed $(inside dpkg-query -W -f='${Package} ${Version}' mavrole)"
# None of the build dependencies came with it.
for dev in g++ cmake qt6-base-dev libngtcp2-dev libgnutls28-dev libfuse3-dev; do
  if inside dpkg-query -W -f='${Status}' "$dev" 2>/dev/null | grep -q 'install ok installed'; then
    echo "check: FAILED: the build dependency $dev is installed" >&2
    exit 1
  fi
done

failed=0
fail() { echo "check: FAILED: $*" >&2; failed=1; }

version=$(inside env -u DISPLAY mavrole --version) || fail "mavrole --version answered $?"
echo "check: mavrole --version: $version"
[ "$version" = "mavrole $(dpkg-deb --field "$deb" Version)" ] || fail "version '$version'"
help=$(inside env -u DISPLAY LANG=ja_JP.UTF-8 mavrole --help) || fail "mavrole --help answered $?"
grep -q 'バージョンを表示して終了' <<<"$help" || fail "no Japanese help: $help"
missing=$(inside bash -c 'ldd /usr/bin/mavrole /usr/libexec/mavrole/* /usr/lib/*/mavrole/*.so' | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries not found: $missing"

# A few seconds on an Xvfb in the system, in a network namespace with only loopback.
echo "check: apt-get install xvfb (to give mavrole a display)"
inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb \
  >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; exit 1; }
cat >"$root/tmp/run.sh" <<'RUN'
set -u
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/home/runtime LANG=C.UTF-8
mkdir -p -m 0700 "$HOME" "$XDG_RUNTIME_DIR"
Xvfb :7 -screen 0 1280x800x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X7 ] && break; sleep 0.1; done
DISPLAY=:7 QT_QPA_PLATFORM=xcb mavrole >/tmp/mavrole.log 2>&1 &
app=$!
sleep 6
status=alive
kill -0 "$app" 2>/dev/null || status=gone
grep " $XDG_RUNTIME_DIR/mavrole/clipboard " /proc/self/mountinfo | grep -q fuse && mounted=yes || mounted=no
kill -TERM "$app"
wait "$app"
rc=$?
# The provider outlives the program by design; the installed helper unmounts it.
/usr/libexec/mavrole/mavrole-files remove >>/tmp/mavrole.log 2>&1
kill "$xvfb"
wait "$xvfb" 2>/dev/null
echo "$status $rc $mounted"
RUN
result=$(inside --isolated bash /tmp/run.sh) || true
echo "check: mavrole on Xvfb for 6 s: state, exit status, file domain mounted: $result"
read -r state rc mounted <<<"$result"
[ "$state" = alive ] || fail "mavrole did not keep running"
[ "$rc" = 0 ] || fail "mavrole ended with status $rc on SIGTERM"
if grep -q "answered 127" "$root/tmp/mavrole.log"; then fail "the domain helper was not found"; fi
[ "$mounted" = yes ] || grep -q "the domain helper answered" "$root/tmp/mavrole.log" ||
  fail "the domain helper never ran"
sed 's/^/check: mavrole log: /' "$root/tmp/mavrole.log" | tail -n 15
# Nothing started inside the system is left running.
for p in /proc/[0-9]*; do
  if [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ]; then
    fail "left running: $(tr '\0' ' ' <"$p/cmdline") (pid ${p#/proc/})"
  fi
done
[ "$failed" -eq 0 ] && echo "check: passed"
exit "$failed"
