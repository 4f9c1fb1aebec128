#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Idempotent and non-interactive: apt-get runs only when a package is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsparsehash-dev
  liblzma-dev xz-utils libssl-dev
  mono-runtime libmonosgen-2.0-dev mono-mcs
  python3
  libsdl2-dev libx11-dev xvfb xauth libpng-dev libjpeg62-turbo-dev zlib1g-dev
  libgl1-mesa-dri libegl1 libgl-dev libegl-dev libgles-dev
  libstb-dev
  libbullet-dev
  libogg-dev libvorbis-dev libtheora-dev libsndfile1-dev libopenmpt-dev
  libfreetype-dev libfontconfig-dev fonts-liberation2
  flex bison
  libcurl4-openssl-dev curl
  libenet-dev libsodium-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
