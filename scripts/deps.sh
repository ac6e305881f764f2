#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and (with --bench) the
# benchmarks need. Installs nothing that is already there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins libgl-dev
  libemf2svg-dev libwmf-dev libcurl4-openssl-dev libjpeg62-turbo-dev
  fonts-ipafont-gothic
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool xclip x11-utils python3-xlib imagemagick
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(jp2a caca-utils libjpeg-turbo-progs time)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
