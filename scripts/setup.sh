#!/bin/sh
# Installs the Debian packages the build and the tests need.
# Idempotent and quiet; does nothing but a quick check when all is present.
set -eu
PACKAGES="cmake g++ make ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
libtermkey-dev libncurses-dev clang libclang-rt-14-dev \
python3 python3-pyte python3-dbf python3-dbfread gdal-bin faketime tmux time \
scdoc lintian dpkg-dev file man-db \
build-essential debhelper devscripts systemd autopkgtest \
libarchive-dev zlib1g-dev zip unzip libsystemd-dev mtools dosfstools binutils"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These Debian packages are missing:$missing" >&2
    echo "Installing them needs root: run $0 as root (su -c $0), or install sudo." >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing:$missing"
$SUDO apt-get update -qq >/dev/null
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
