#!/usr/bin/env bash
# Installs every Debian package Quorel needs to build, run and test (Xlib's
# headers for the AddressSanitizer build's leak canary among them, and bindfs,
# whose FUSE mount plays a capture folder that stops answering); with
# --bench also OpenCV, which the benchmarks compare against (never linked into
# the program or the tests), and Xlib with the DAMAGE extension, through which
# the idle benchmark sees what the program draws; with --fuzz also clang,
# libFuzzer and the symbolizer for the fuzz targets of fuzz.sh.
# Idempotent: quiet when everything is present; runs apt-get update only when
# something is missing; uses sudo only when not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev libqt5opengl5-dev qt5-image-formats-plugins
  libglew-dev libspdlog-dev libfmt-dev nlohmann-json3-dev liblua5.4-dev
  libfreetype-dev libstb-dev libpng-dev zlib1g-dev libjpeg62-turbo-dev libtiff-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libx11-dev libxcb1-dev libxcb-xtest0-dev
  fonts-liberation2 fonts-open-sans fonts-ipafont-gothic
  ffmpeg librsvg2-bin locales bindfs
)
[[ "${1:-}" == "--bench" ]] && packages+=(libopencv-imgproc-dev libx11-dev libxdamage-dev)
[[ "${1:-}" == "--fuzz" ]] && packages+=(clang-14 libfuzzer-14-dev llvm-14)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# Another installation (a second ./fuzz.sh, the desktop's updater) may hold
# the package manager's locks: wait for it rather than fail. The locks are
# fcntl locks, listed in /proc/locks by device and inode.
lock_wait=${QUOREL_APT_LOCK_WAIT:-1200}
lock_held() {
  local file inode
  for file in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
              /var/cache/apt/archives/lock; do
    inode=$(stat -c %i "$file" 2>/dev/null) || continue
    grep -q ":$inode " /proc/locks 2>/dev/null && { echo "$file"; return 0; }
  done
  return 1
}
waited=0
while held=$(lock_held); do
  if [[ $waited -eq 0 ]]; then
    echo "Another package installation holds $held; waiting for it (at most ${lock_wait} s)..."
  fi
  if [[ $waited -ge $lock_wait ]]; then
    echo "The package manager is still busy after ${lock_wait} s; giving up." >&2
    exit 1
  fi
  sleep 2
  waited=$((waited + 2))
done
[[ $waited -gt 0 ]] && echo "The other installation ended after ${waited} s; installing."
# apt waits for the dpkg lock itself should another installation take it
# after the check above (it says so on standard error).
apt_args=(-q -o "DPkg::Lock::Timeout=$lock_wait")
"${sudo_cmd[@]}" apt-get "${apt_args[@]}" update >/dev/null
"${sudo_cmd[@]}" apt-get "${apt_args[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null
echo "Packages installed."
