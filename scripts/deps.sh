#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, with --bench
# those of the benchmarks and with --fuzz those of the fuzz targets. Installs
# nothing that is already there. Packages are installed without their
# recommendations, so everything the program needs at run time is named here,
# also what a library only recommends.
set -euo pipefail

packages=(
  # building
  cmake g++ make pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev
  # Qt's platform interface and libwayland-client: a fixed-size window told
  # to a Wayland compositor as not maximised
  qt6-base-private-dev libwayland-dev
  libcurl4-openssl-dev libjpeg62-turbo-dev libseccomp-dev zlib1g-dev
  liblcms2-dev libheif-dev libjxl-dev
  # run time, beyond the libraries' own dependencies:
  #   Qt's SVG library, which the drawing helper links (SVG pictures),
  #   the X11 and Wayland platform plugins and Qt's image plugins (ICO and more),
  #   Qt's Japanese translations for its standard buttons and menus,
  #   the Japanese fonts, the fonts with the metrics of the faces metafiles
  #   name most (Arial, Times New Roman, Courier New), and the certificates an
  #   https list URL is checked against (only recommended by libcurl)
  libqt6svg6 qt6-qpa-plugins qt6-wayland qt6-image-formats-plugins qt6-translations-l10n
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-liberation2 ca-certificates
  # tests (lcms2's calculator transicc is the reference for colour conversions,
  # libgs-common has colour profiles as shipped: Adobe RGB, ProPhoto, CMYK)
  libgtest-dev libgmock-dev libbenchmark-dev liblcms2-utils libgs-common
  libssl-dev  # the tests' local https server and its certificates
  strace  # stops the converter at a chosen system call
  xvfb xauth xdotool xclip x11-utils python3-xlib imagemagick openbox
  # a Wayland compositor (in Xvfb, for its seat) and its clipboard tools
  weston wl-clipboard
  # install tree and package checks
  desktop-file-utils appstream dpkg-dev file man-db lintian
)
for extra in "$@"; do
  case $extra in
    # the converters compared with, the office suite, drawing program,
    # plotter and browser of the metafile fidelity bench, and the tools that
    # tag and encode the photos of the speed bench
    --bench) packages+=(jp2a caca-utils libjpeg-turbo-progs time libreoffice-draw inkscape gnuplot-nox
                        imagemagick libimage-exiftool-perl libheif-examples chromium) ;;
    # clang and its runtime libraries, libFuzzer's among them
    --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
  esac
done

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
