#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; only what is missing.
# Usage: scripts/deps.sh            build and test set
#        scripts/deps.sh --bench    also the benchmark peers and sample data
set -euo pipefail

pkgs=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev qtbase5-dev
      libqt5serialport5-dev libudev-dev libx11-dev xvfb xauth libgl1-mesa-dri libegl1 mesa-utils
      imagemagick socat assimp-testmodels clang clang-format xdotool fonts-dejavu-core
      fonts-noto-core fonts-liberation2 openbox x11-utils)
if [ "${1:-}" = "--bench" ]; then
    pkgs+=(prusa-slicer slic3r cura-engine hyperfine libpolyclipping-dev time assimp-utils)
fi

missing=()
for p in "${pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}" >&2
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
