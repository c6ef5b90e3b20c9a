#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Fast when everything is there: it only asks dpkg.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libfmt-dev libcurl4-openssl-dev libcpp-httplib-dev libmicrohttpd-dev
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  xvfb xauth fonts-dejavu-core fonts-dejavu-extra
  gdb iproute2 python3 ca-certificates
  desktop-file-utils python3-gi gir1.2-glib-2.0
  nlohmann-json3-dev libmicrohttpd-dev libssl-dev libsystemd-dev openssl
  wine64 wine g++-mingw-w64-x86-64
  chromium chromium-driver python3-selenium
  qstat python3-vdf prometheus
  lintian mmdebstrap podman runc dpkg-dev fakeroot
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Another setup may hold dpkg's lock (two builds at once): wait for it instead of failing.
lock=(-o DPkg::Lock::Timeout=900)
$SUDO apt-get "${lock[@]}" update -qq
$SUDO apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
