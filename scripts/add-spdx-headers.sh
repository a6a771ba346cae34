#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers
# Puts the licence header (SPDX identifier and copyright line) at the top of
# every source file git tracks that has none: C++ and QML, Python, shell,
# CMake and the Makefile. A first line "#!" stays first, the header follows
# it. Idempotent: a file whose first lines already name an SPDX licence is
# left as it is, so the script may run again after merges.
# Usage: scripts/add-spdx-headers.sh [--check]   (--check lists and fails instead)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

LICENCE='SPDX-License-Identifier: GPL-3.0-or-later'
COPYRIGHT='SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers'
# How far down an existing header is looked for.
HEADER_LINES=5

check=0
[[ ${1:-} == --check ]] && check=1

# The comment leader for a file, or nothing when the file is not source.
leader() {
  case $1 in
    *.cpp | *.h | *.qml) echo '//' ;;
    *.py | *.sh | *.cmake | */CMakeLists.txt | CMakeLists.txt | Makefile) echo '#' ;;
    *) if head -c 2 "$1" | grep -q '^#!'; then echo '#'; fi ;;
  esac
}

missing=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  mark=$(leader "$file")
  [ -n "$mark" ] || continue
  head -n "$HEADER_LINES" "$file" | grep -q 'SPDX-License-Identifier:' && continue
  missing=$((missing + 1))
  if [ "$check" = 1 ]; then
    echo "no licence header: $file"
    continue
  fi
  header=$(printf '%s %s\n%s %s' "$mark" "$LICENCE" "$mark" "$COPYRIGHT")
  tmp=$(mktemp "$file.XXXXXX")
  if head -c 2 "$file" | grep -q '^#!'; then
    { head -n 1 "$file"; printf '%s\n' "$header"; tail -n +2 "$file"; } >"$tmp"
  else
    { printf '%s\n\n' "$header"; cat "$file"; } >"$tmp"
  fi
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
done < <(git ls-files -z)

if [ "$check" = 1 ] && [ "$missing" -gt 0 ]; then
  echo "add-spdx-headers: $missing files without a licence header; run scripts/add-spdx-headers.sh" >&2
  exit 1
fi
if [ "$check" = 1 ]; then
  echo "add-spdx-headers: every source file has its licence header"
else
  echo "add-spdx-headers: $missing files given a header"
fi
