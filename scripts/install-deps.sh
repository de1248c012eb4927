#!/usr/bin/env bash
# Installs, with apt-get, whatever building, testing and the tools need and is missing.
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  libdcmtk-dev qt6-base-dev libopenjp2-7-dev libtinyxml2-dev libicu-dev zlib1g-dev fonts-dejavu-core
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dcmtk libgdcm-tools libopenjp2-tools xvfb xauth x11-apps imagemagick locales libxcb1-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Tests check that numbers are written and read the same under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -ix 'de_DE.utf8' >/dev/null; then
  echo "Generating the de_DE.UTF-8 locale"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
