#!/usr/bin/env bash
# Installs the Debian packages Lumora needs to build, test and run, when they are missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-qpa-plugins
  qt6-multimedia-dev qt6-pdf-dev qt6-image-formats-plugins
  libssl-dev libgl-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-pulseaudio
  sqlite3 time fonts-noto-cjk qt6-translations-l10n
  mdbtools-dev
  libzip-dev libxml2-dev libuchardet-dev poppler-utils
  desktop-file-utils appstream dpkg-dev file crudini lintian man-db python3 shared-mime-info
  postgresql libqt6sql6-psql libpq-dev
  ffmpegthumbnailer imagemagick gstreamer1.0-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
