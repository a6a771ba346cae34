#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
# Installs the Debian 12 packages of the groups named, so each command gets
# only what it needs: as root, or through sudo; without either it says what
# to run as root. Idempotent: with everything present it installs nothing and
# asks no package index.
# Usage: scripts/install-deps.sh GROUP...   (no GROUP: every group)
#   build    compile the programs (make, cmake, the compiler, Qt, the codecs)
#   demo     run the client and the facility on a private display (scripts/demo)
#   test     the test suite's own needs (scripts/test): GoogleTest, the layout
#            check, the display, desktop tools, the interop peers
#   fuzz     the libFuzzer build with clang (make fuzz)
#   lab      the link lab: namespaces, shaping, drop rules, captures, plots
#   bench    the benchmarks and their anchors (make bench)
#   package  the Debian packages and their checks (make package)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/install.sh"

group_build=(
  build-essential make cmake ninja-build pkg-config
  # Qt 6.4; Qt SVG draws the icons at build time
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-httpserver-dev qt6-svg-dev
  # no code of ours uses Qt WebSockets, but Qt HttpServer's CMake package
  # needs its package, and qt6-httpserver-dev does not depend on it
  qt6-websockets-dev
  # codecs
  libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libspeex-dev libspeexdsp-dev
)
# What the client loads at run time on a display of its own (see debian/control).
group_run=(
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qml6-module-qtmultimedia
  qml6-module-qtqml qml6-module-qtqml-models libqt6svg6
  # a private X server, Mesa's software OpenGL, a font
  xvfb libgl1-mesa-dri libglx-mesa0 libegl-mesa0 fonts-dejavu-core
  # presses the end popup's button
  xdotool
)
group_demo=("${group_run[@]}" python3)
group_test=(
  "${group_run[@]}"
  # the layout check of the test command
  clang-format-14
  googletest libgtest-dev libgmock-dev
  # desktop integration: the tests' private session bus, the desktop entry and
  # AppStream file, the window's properties
  dbus-daemon xdg-utils desktop-file-utils appstream x11-utils
  # the window under a window manager
  openbox
  # real peers used by the interop tests
  nginx libnginx-mod-rtmp ffmpeg openssl python3 python3-spyne python3-zeep
  # the link lab's unit tests draw figures
  python3-matplotlib
)
group_fuzz=(clang libclang-rt-14-dev)
group_lab=(
  # namespaces, shaping, the user-space wire for delay, drop rules, plots,
  # and the SYNs of reconnections around an outage
  python3 iproute2 vde-switch vde-wirefilter nftables python3-matplotlib tcpdump
)
group_bench=(
  "${group_run[@]}"
  libbenchmark-dev
  # the anchors: nginx-rtmp, ffmpeg publishing, the no-probe reader, zeep
  nginx libnginx-mod-rtmp ffmpeg libavformat-dev python3 python3-zeep
)
group_package=(debhelper help2man dpkg-dev lintian appstream desktop-file-utils debootstrap)

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
  groups=(build demo test fuzz lab bench package)
fi
packages=()
for group in "${groups[@]}"; do
  case $group in
    build | demo | test | fuzz | lab | bench | package) ;;
    *)
      echo "install-deps: no group '$group' (build, demo, test, fuzz, lab, bench, package)" >&2
      exit 2
      ;;
  esac
  list="group_${group}[@]"
  packages+=("${!list}")
done
KIVORA_INSTALL_GROUPS="${groups[*]}"
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
kivora_install_packages "${packages[@]}"
