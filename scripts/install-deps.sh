#!/usr/bin/env bash
# Installs the Debian packages of deps/debian-packages.txt that are not installed yet, then fetches
# the fonts Debian does not package (scripts/fetch-fonts.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
missing=()
while read -r pkg; do
  pkg=${pkg%%#*}; pkg=$(echo "$pkg" | xargs)
  [ -n "$pkg" ] || continue
  if ! dpkg -s "$pkg" >/dev/null 2>&1 || ! dpkg -s "$pkg" 2>/dev/null | grep -q '^Status: install ok installed'; then
    missing+=("$pkg")
  fi
done < "$here/deps/debian-packages.txt"
if [ ${#missing[@]} -eq 0 ]; then
  bash "$here/scripts/fetch-fonts.sh"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another install (a second `make` started at the same time) holds the package lock: wait for it
# to end, up to ten minutes, instead of failing at once.
lock_wait=(-o DPkg::Lock::Timeout=600)
echo "Installing: ${missing[*]} (first waiting, at most 10 minutes, for the package lock if another install holds it)"
$SUDO apt-get "${lock_wait[@]}" update -qq
$SUDO apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
# The fonts that come from the npm registry (the GUI embeds them).
bash "$here/scripts/fetch-fonts.sh"
