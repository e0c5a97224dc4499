#!/bin/bash
# Installs the Debian packages that building and testing tavrix need, when any is missing.
# As root it installs them itself; otherwise it prints the one command to run.
# Usage: tools/install-deps.sh [GROUP...]; the optional group "fuzz" adds clang and
# libFuzzer (make fuzz), "quality" scikit-image for the picture measures (make quality),
# "web" emscripten, chromium and node (make web, make test), "deb" Debian's packaging tools
# (make deb).
set -euo pipefail

# One package a line; add new build or test dependencies here.
PACKAGES=(
  cmake
  g++
  make
  pkg-config
  qt6-base-dev
  qt6-image-formats-plugins
  libpng-dev
  libhwy-dev
  zlib1g-dev
  libgtest-dev
  libgmock-dev
  # The window's Tahoma, where fontconfig has none.
  fonts-wine
  # Tests: jpegtran turns JPEGs losslessly and cjpeg writes a huge one row by row;
  # colord-data has the Adobe RGB and ProPhoto ICC profiles.
  libjpeg-turbo-progs
  colord-data
  # cbmconvert reads the programs back from the 1541 disk images tavrix-cli writes.
  cbmconvert
)

# Optional groups, named on the command line.
FUZZ_PACKAGES=(
  clang
  libclang-rt-14-dev
)
QUALITY_PACKAGES=(
  python3-skimage
)
# The browser version: the compiler, and for its tests Chromium, node and npm (which install
# playwright-core from the npm registry) and python3's static server.
WEB_PACKAGES=(
  emscripten
  chromium
  nodejs
  python3
)
# The Debian package: debhelper and dpkg-buildpackage build it, lintian and appstreamcli
# check it.
DEB_PACKAGES=(
  debhelper
  dpkg-dev
  lintian
  appstream
)
# NodeSource's nodejs package brings npm itself and conflicts with Debian's.
if ! command -v npm >/dev/null; then WEB_PACKAGES+=(npm); fi
for group in "$@"; do
  case "$group" in
    fuzz) PACKAGES+=("${FUZZ_PACKAGES[@]}") ;;
    quality) PACKAGES+=("${QUALITY_PACKAGES[@]}") ;;
    web) PACKAGES+=("${WEB_PACKAGES[@]}") ;;
    deb) PACKAGES+=("${DEB_PACKAGES[@]}") ;;
    *) echo "install-deps: unknown package group $group (known: fuzz, quality, web, deb)" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${PACKAGES[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
  if [ "$status" != "install ok installed" ]; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "Run this, then try again:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
