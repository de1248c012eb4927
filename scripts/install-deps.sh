#!/usr/bin/env bash
# Installs, with apt-get, whatever building, testing and the tools need and is missing.
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  libdcmtk-dev qt6-base-dev libopenjp2-7-dev libtinyxml2-dev fonts-dejavu-core
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dcmtk libgdcm-tools libopenjp2-tools xvfb xauth x11-apps imagemagick
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
