#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests, the benchmarks
# and the fuzzers need. Idempotent: a second run with everything present
# installs nothing and asks no package index.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # Qt 6.4
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-httpserver-dev
  qt6-websockets-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qml6-module-qtmultimedia
  # codecs
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libspeex-dev libspeexdsp-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # real peers used by the interop tests
  nginx libnginx-mod-rtmp ffmpeg openssl python3 python3-spyne python3-zeep
  # the link lab: namespaces, shaping, the user-space wire for delay, drop rules, plots
  iproute2 vde-switch vde-wirefilter nftables python3-matplotlib
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
