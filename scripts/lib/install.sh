# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

# Installing Debian packages for the entry points (scripts/test, and any
# other that sources this file). Needs only bash, dpkg and apt.
#
# kivora_install_packages PACKAGE...
#   Installs those of PACKAGE that are missing: directly as root, else through
#   sudo where it exists. Without either, or when sudo fails, prints what to
#   run as root and exits with status 1. With everything present it installs
#   nothing and asks no package index.

kivora_missing_packages() {
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      printf '%s\n' "$p"
    fi
  done
}

kivora_install_packages() {
  local missing=() p
  while IFS= read -r p; do
    missing+=("$p")
  done < <(kivora_missing_packages "$@")

  if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    return 0
  fi

  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      _kivora_ask_for_root "this user is not root and there is no sudo" "${missing[@]}"
    fi
    as_root=(sudo)
  fi

  echo "install-deps: installing ${missing[*]}"
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
     ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
         apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    if [ ${#as_root[@]} -gt 0 ]; then
      _kivora_ask_for_root "installing through sudo failed" "${missing[@]}"
    fi
    echo "install-deps: apt-get failed; see its messages above" >&2
    exit 1
  fi
}

# Says which packages are missing and the command that installs them, then exits.
_kivora_ask_for_root() {
  local reason=$1
  shift
  local script
  script="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/install-deps.sh"
  {
    echo "install-deps: the build and the tests need Debian packages that are missing ($#),"
    echo "and they cannot be installed from here: $reason."
    echo "Run as root (for example after 'su -'):"
    echo
    echo "    $script ${KIVORA_INSTALL_GROUPS:-}"
    echo
    echo "or the same by hand:"
    echo
    echo "    apt-get update && apt-get install --no-install-recommends $*"
    echo
    echo "then run the command again."
  } >&2
  exit 1
}
