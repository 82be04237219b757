#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the program and the tests need,
# and only those that are missing. Runs as root (or through sudo when it is there).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev libqscintilla2-qt6-dev
  libxcb1-dev libx11-dev
  libsqlite3-dev zlib1g-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-wqy-microhei fonts-wqy-zenhei xdg-utils
  libxcb-res0-dev qt6-translations-l10n
  xvfb xauth xdotool x11-utils x11-xkb-utils x11-apps imagemagick python3 python3-xlrd openbox
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Installing packages needs root: run this as root." >&2; exit 1; }
  # Without a terminal sudo cannot ask for the password; say so before it fails.
  if ! sudo -n true 2>/dev/null && ! { : >/dev/tty; } 2>/dev/null; then
    echo "Installing packages needs root rights: run this command at a terminal, where sudo asks for your password, or as root." >&2
    exit 1
  fi
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
