#!/usr/bin/env bash
# Fetches the GUI's text and code fonts, which Debian does not package: the Fontsource packages of
# the npm registry (SIL Open Font License 1.1), pinned by version and checked by their SHA-256. The
# Latin WOFF2 file of each is converted to TrueType (woff2_decompress, Debian package woff2) into
# deps/fonts/, the package's licence beside it; the build embeds the TrueType files. The tarballs
# are kept in deps/fonts/cache/; a font already converted is not fetched again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/deps/fonts"
cache="$out/cache"

# package, version, SHA-256 of its tarball, file in the package, TrueType name
fonts=(
  "@fontsource/atkinson-hyperlegible 5.3.1 657a3f5768d5ba88beac627ce71e355892a994605b9d4154aab8964728d5311a files/atkinson-hyperlegible-latin-400-normal.woff2 AtkinsonHyperlegible-Regular"
  "@fontsource/roboto-mono 5.3.0 9825f59e72dab7ef3f96e6af79407d97844ba50927ae57f2c9c60199daa9ef62 files/roboto-mono-latin-400-normal.woff2 RobotoMono-Regular"
)

need() {
  command -v "$1" >/dev/null 2>&1 && return 0
  local SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing the Debian package $2 for $1"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "$2"
}

mkdir -p "$cache"
for entry in "${fonts[@]}"; do
  read -r package version sum file name <<<"$entry"
  [ -s "$out/$name.ttf" ] && [ -s "$out/$name.LICENSE" ] && continue
  need woff2_decompress woff2
  need npm npm
  tarball="$cache/$(echo "${package#@}" | tr / -)-$version.tgz"
  if ! echo "$sum  $tarball" | sha256sum -c --status 2>/dev/null; then
    echo "Fetching $package@$version from the npm registry"
    (cd "$cache" && npm pack --silent "$package@$version" >/dev/null)
  fi
  if ! echo "$sum  $tarball" | sha256sum -c --status; then
    echo "$tarball does not have the expected SHA-256 $sum" >&2
    rm -f "$tarball"
    exit 1
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  tar -xzf "$tarball" -C "$work" "package/$file" package/LICENSE
  cp "$work/package/$file" "$work/$name.woff2"
  woff2_decompress "$work/$name.woff2" >/dev/null
  mv "$work/$name.ttf" "$out/$name.ttf.part"
  cp "$work/package/LICENSE" "$out/$name.LICENSE"
  mv "$out/$name.ttf.part" "$out/$name.ttf"
  rm -rf "$work"
  trap - EXIT
  echo "Converted $package@$version to $out/$name.ttf"
done
