#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: packages that
# are already installed are left alone. As a non-root user it prints the
# command to run instead.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')
missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

# The Windows build cross-compiles liblzma from the archive's own source
# package: a deb-src entry beside each deb entry of the same archive.
source_list=/etc/apt/sources.list.d/veltrane-deb-src.sources
need_sources=0
if ! apt-cache showsrc xz-utils 2>/dev/null | grep -q '^Package: xz-utils'; then
  need_sources=1
fi

if [ ${#missing[@]} -eq 0 ] && [ "$need_sources" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; run as root:"
  echo "  apt-get install -y ${missing[*]}"
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$need_sources" -eq 1 ]; then
  # deb822 stanzas: each deb stanza once more as deb-src; one-line entries
  # likewise.
  for file in /etc/apt/sources.list.d/*.sources; do
    [ "$file" != "$source_list" ] && [ -e "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types: *deb *(\n|$)/ { sub(/Types: *deb/, "Types: deb-src"); print }' "$file"
  done >"$source_list"
  if [ -e /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"${source_list%.sources}.list"
  fi
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
