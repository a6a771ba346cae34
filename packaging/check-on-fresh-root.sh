#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
# Installs the client's Debian package on a fresh Debian 12 root and checks
# it there, as on a visitor's new machine: no HTTP server library comes with
# it, --help and the man page work, the desktop entry and the AppStream file
# validate, the kivora: scheme reaches the running client.
# Usage (as root): packaging/check-on-fresh-root.sh ROOT kivora-video_VERSION_ARCH.deb
# ROOT is made with debootstrap (minbase) when it holds no system yet; it must
# lie outside the source tree. /proc, /sys, /dev and /dev/pts are mounted in
# it for the run and always unmounted afterwards.
set -euo pipefail
root=$(realpath -m "$1")
deb=$(realpath "$2")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

if [ ! -x "$root/usr/bin/apt-get" ]; then
  command -v debootstrap >/dev/null || { echo "check-on-fresh-root: needs debootstrap" >&2; exit 2; }
  debootstrap --variant=minbase bookworm "$root" "$mirror"
fi

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || umount -l "${mounted[i]}" || true
  done
}
trap cleanup EXIT
mount_in() { # TYPE-OR-BIND SOURCE TARGET
  mkdir -p "$root/$3"
  if [ "$1" = bind ]; then mount --bind "$2" "$root/$3"; else mount -t "$1" "$2" "$root/$3"; fi
  mounted+=("$root/$3")
}
mount_in proc proc proc
mount_in sysfs sys sys
mount_in bind /dev dev
mount_in bind /dev/pts dev/pts

cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
package="/tmp/$(basename "$deb")"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== apt-get install $package"
in_root apt-get update -qq
before=$(in_root dpkg-query -W -f='${binary:Package}\n' | wc -l)
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package"
echo "$(( $(in_root dpkg-query -W -f='${binary:Package}\n' | wc -l) - before )) packages installed"

echo "== no HTTP server library"
servers=$(in_root dpkg-query -W -f='${binary:Package}\n' | grep -Ei 'httpserver|nginx|apache2|lighttpd' || true)
if [ -n "$servers" ]; then
  echo "check-on-fresh-root: the package pulled in $servers" >&2
  exit 1
fi
echo "none"

# The checks' own tools, installed after the count.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  man-db appstream desktop-file-utils

if [ -x "$root/usr/bin/kivora-video" ]; then
  echo "== kivora-video --help, man kivora-video"
  in_root kivora-video --help | head -n 3
  in_root env MANWIDTH=80 man kivora-video | grep -A 3 '^CONNECTIVITY PROBE'
  echo "== appstreamcli validate --no-net"
  in_root appstreamcli validate --no-net /usr/share/metainfo/example.kivora.video.metainfo.xml
fi

echo "== desktop-file-validate"
in_root desktop-file-validate /usr/share/applications/kivora-video.desktop
echo "accepted"

echo "== xdg-mime query default x-scheme-handler/kivora"
handler=$(in_root xdg-mime query default x-scheme-handler/kivora)
echo "$handler"
[ "$handler" = kivora-video.desktop ]

if [ -x "$root/usr/bin/kivora-video" ]; then
  # The client on an X display of its own (Xvfb is installed for the check
  # only), then a kivora: link opened with xdg-open while it runs: the second
  # launch hands the link to the first, which logs it (password masked).
  echo "== the installed client starts, and xdg-open reaches it"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth
  cat > "$root/tmp/kivora-client-check.sh" <<'CHECK'
set -eu
export DISPLAY=:77 HOME=/root KIVORA_SYNTHETIC_DEVICES=on KIVORA_CONNECTIVITY_PROBE=http://127.0.0.1:9/
logs=$HOME/.local/share/kivora/kivora-video/logs
rm -rf "$logs"
Xvfb :77 -screen 0 1280x720x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
for i in $(seq 50); do [ -e /tmp/.X11-unix/X77 ] && break; sleep 0.2; done
first='kivora://127.0.0.1:9/first?protocol=http&visitorLogin=ann&visitorPassword=first-secret'
second='kivora://127.0.0.1:9/second?protocol=http&visitorLogin=bob&visitorPassword=second-secret'
kivora-video "$first" >/tmp/client.log 2>&1 &
client=$!
status=1
for i in $(seq 100); do
  grep -qs "onInvoke.*first" "$logs"/*.log && break
  kill -0 $client 2>/dev/null || break
  sleep 0.2
done
if kill -0 $client 2>/dev/null && grep -qs "onInvoke.*first" "$logs"/*.log; then
  echo "client running (pid $client)"
  xdg-open "$second"
  for i in $(seq 100); do grep -qs "onInvoke.*second" "$logs"/*.log && break; sleep 0.2; done
  if grep -qs "onInvoke.*second" "$logs"/*.log && kill -0 $client 2>/dev/null; then
    grep -h "onInvoke" "$logs"/*.log
    if grep -qs "secret" "$logs"/*.log; then echo "a password reached the log"; else status=0; fi
  else
    echo "xdg-open did not reach the running client"
  fi
else
  echo "the client did not start:"; cat /tmp/client.log
fi
kill $client 2>/dev/null || true
wait $client 2>/dev/null || true
kill $xvfb 2>/dev/null || true
wait $xvfb 2>/dev/null || true
exit $status
CHECK
  in_root sh /tmp/kivora-client-check.sh
fi
echo "check-on-fresh-root: all checks passed"
