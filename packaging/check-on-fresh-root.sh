#!/usr/bin/env bash
# Installs the Debian package on a fresh Debian 12 root and checks the desktop
# integration there, as on a visitor's new machine.
# Usage (as root): packaging/check-on-fresh-root.sh ROOT PACKAGE.deb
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
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package"

echo "== desktop-file-validate"
in_root desktop-file-validate /usr/share/applications/kivora-video.desktop
echo "accepted"

echo "== xdg-mime query default x-scheme-handler/kivora"
handler=$(in_root xdg-mime query default x-scheme-handler/kivora)
echo "$handler"
[ "$handler" = kivora-video.desktop ]

if [ -x "$root/usr/bin/kivora-video" ]; then
  echo "== the installed client"
  in_root sh -c 'ldd /usr/bin/kivora-video | grep "not found" && exit 1 || true'
fi
echo "check-on-fresh-root: all checks passed"
