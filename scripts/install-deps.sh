#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Quick when everything is present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
  libfreetype-dev libfontconfig-dev
  libcups2-dev cups cups-client cups-bsd
  libsane-dev sane-utils libsane1
  fonts-noto-cjk fonts-dejavu-core fonts-arphic-bsmi00lp fonts-arphic-uming fonts-wqy-zenhei fonts-wine
  hershey-fonts-data
  python3-ezdxf
  # Its library of part drawings is the corpus of real DXF files the DXF
  # import is compared with ezdxf on.
  librecad-data
  hp2xx pstoedit
  netpbm potrace
  ghostscript
  xvfb xauth
  locales
)
# --bench: also what the benchmarks alone use (the ring pocket benchmark's
# reference is built on a polygon clipping library the program never links).
if [ "${1:-}" = "--bench" ]; then
  packages+=(libpolyclipping-dev)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# A German locale lets the tests check that numbers keep their decimal point.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
fi
