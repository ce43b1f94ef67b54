#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Quick when everything is already there: apt runs only for what is missing.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qtbase5-dev libqt5opengl5-dev libqt5webkit5-dev qtwebengine5-dev libqt5webchannel5-dev libqt5x11extras5-dev
  libnss3-tools
  libmosquitto-dev mosquitto mosquitto-clients
  rapidjson-dev libcjson-dev
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libsqlite3-dev sqlite3
  zlib1g-dev libminizip-dev
  libturbojpeg0-dev libjpeg-dev libexif-dev libjpeg-turbo-progs
  libpugixml-dev libutfcpp-dev libfreetype-dev libeigen3-dev
  libfarmhash-dev
  libboost-system-dev libboost-filesystem-dev libboost-thread-dev libhowardhinnant-date-dev
  libapr1-dev uuid-dev libzstd-dev
  libspatialaudio-dev libopenal-dev sox python3-numpy
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  libavfilter-dev linux-perf heaptrack
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-x gstreamer1.0-gl gstreamer1.0-tools gstreamer1.0-plugins-base-apps glib-networking
  libegl-dev libgles-dev libgl1-mesa-dri libegl1-mesa libegl-mesa0 mesa-utils
  libcairo2-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2 fonts-noto-cjk
  fontconfig python3-freetype libharfbuzz-bin librsvg2-bin xmlstarlet graphviz
  libudev-dev libmount-dev libblkid-dev pci.ids pciutils
  libusb-1.0-0-dev libglib2.0-dev libsecret-1-dev gnome-keyring libsecret-tools
  umockdev libumockdev-dev gphoto2 iproute2 dfu-util
  libopencv-video-dev
  libdbus-1-dev dbus
  xvfb xauth x11-utils x11-apps xdotool imagemagick bc mediainfo libimage-exiftool-perl file procps xxd libxml2-utils proj-bin proj-data units locales
  python3 python3-dbusmock python3-jsonschema
  clang lld
  nodejs jq chromium
  curl zip unzip uuid-runtime nginx-light
)
# A Node.js build from another source may bring its own npm and conflict with Debian's.
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi
echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
