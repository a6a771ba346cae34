#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
# Builds the Debian packages of debian/ (kivora-video, kivora-video-tools)
# with dpkg-buildpackage from a copy of the working tree in BUILD, so that
# the .debs, which dpkg-buildpackage writes beside the source folder, land
# in BUILD; then runs lintian on them and says where they are.
# Environment: BUILD, the folder (build-package); JOBS, parallel jobs (all cores).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build=${BUILD:-build-package}
jobs=${JOBS:-$(nproc)}
version=$(dpkg-parsechangelog -S Version)
source_dir="$build/kivora-video-$version"

rm -rf "$source_dir"
mkdir -p "$source_dir"
# The files git knows, committed or not, as they stand in the working tree.
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  xargs -0 cp --parents -t "$source_dir" --
rm -f "$build"/kivora-video*_"$version"_*.deb "$build"/kivora-video*_"$version"_*.ddeb \
      "$build"/kivora-video_"$version"_*.{buildinfo,changes}
(cd "$source_dir" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b)

changes=$(ls "$build"/kivora-video_"$version"_*.changes)
echo "== lintian"
lintian --info --display-info --pedantic "$changes" || true
echo
echo "build-package: the packages are in $build/:"
ls -1 "$build"/*_"$version"_*.deb
