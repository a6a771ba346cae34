#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
# Installs every Debian 12 package that the build, the tests, the benchmarks
# and the fuzzers need: as root, or through sudo; without either it says what
# to run as root. Idempotent: a second run with everything present installs
# nothing and asks no package index.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/install.sh"

packages=(
  # toolchain
  build-essential make cmake ninja-build pkg-config clang libclang-rt-14-dev
  # the layout check of the test command
  clang-format-14
  # Qt 6.4
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-httpserver-dev
  qt6-websockets-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qml6-module-qtmultimedia
  qml6-module-qtqml qml6-module-qtqml-models
  # icons drawn from SVG at build time
  qt6-svg-dev libqt6svg6
  # the screen's rendering tests: a private X server, Mesa's software OpenGL, a font
  xvfb libgl1-mesa-dri libglx-mesa0 libegl-mesa0 fonts-dejavu-core
  # desktop integration, the Debian package, the tests' private session bus
  dbus-daemon xdg-utils desktop-file-utils dpkg-dev
  # codecs
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libspeex-dev libspeexdsp-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the end-to-end tests and the demo press the window's keys on their own Xvfb
  xdotool
  # real peers used by the interop tests
  nginx libnginx-mod-rtmp ffmpeg openssl python3 python3-spyne python3-zeep
  # the link lab: namespaces, shaping, the user-space wire for delay, drop rules, plots,
  # and the SYNs of reconnections around an outage
  iproute2 vde-switch vde-wirefilter nftables python3-matplotlib tcpdump
)

kivora_install_packages "${packages[@]}"
