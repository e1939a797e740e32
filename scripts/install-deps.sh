#!/usr/bin/env bash
# Installs the Debian packages the build, tests and benchmarks need.
# Idempotent: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libstb-dev fonts-dejavu-core libqoi-dev libmimalloc-dev libboost-context-dev
  libiberty-dev
  libzstd-dev libvpx-dev libogg-dev libvorbis-dev
  libimgui-dev libsdl2-dev libopenal-dev
  libegl-dev libgl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri mesa-utils
  libastcenc-dev
  xvfb xfonts-base libx11-dev libxtst-dev libxdamage-dev openbox
  rapidjson-dev libxxhash-dev libtbb-dev libabsl-dev libssl-dev
  clang libclang-rt-14-dev lld
  gettext strace python3 time
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
