#!/bin/sh
# Installs the Debian packages Tervane needs to build, run and test, skipping those already there.
# Includes chromium and Node for the browser tests (`make test` runs them), a D-Bus and
# Avahi daemon for the DNS-SD tests (started only inside the tests' namespace), clang with
# its libFuzzer runtime for `make fuzz`, clang-format and clang-tidy for `make lint`, and
# cjpeg and djpeg: the install check draws a photo with them, `make bench` measures photo
# renders against djpeg; lintian checks the Debian package; debootstrap and systemd-nspawn
# boot a Debian system for the service test; libcurl fetches from the TiVos, and the tests'
# fake TiVo (Python) serves TLS with a certificate openssl makes; ffmpeg makes the small
# recordings the .TiVo tests encrypt, and ffprobe checks what the decoder gives back;
# heif-enc (libheif-examples) encodes the tiles of the tests' phone HEICs, and `make bench`
# measures HEIC renders against heif-convert.
set -eu

packages="cmake ninja-build g++ pkg-config libvips-dev libtag1-dev libsqlite3-dev \
nlohmann-json3-dev libcpp-httplib-dev libcli11-dev libutf8proc-dev libssl-dev libavahi-client-dev libavformat-dev \
libavcodec-dev libswresample-dev libavutil-dev libheif-dev \
libgtest-dev libgmock-dev libbenchmark-dev avahi-daemon avahi-utils dbus systemd curl iproute2 util-linux tzdata dpkg-dev file chromium nodejs clang libclang-rt-14-dev clang-format clang-tidy \
libjpeg-dev libjpeg-turbo-progs lintian debootstrap systemd-container python3 libcurl4-openssl-dev openssl ffmpeg libheif-examples"
# Some Node builds bring npm along and conflict with Debian's own npm package.
command -v npm >/dev/null 2>&1 || packages="$packages npm"

missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing="$missing $p"
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  echo "install-deps: installing$missing"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi
