#!/bin/sh
# The Debian package of `make package`: named for its version, every library the program
# and its modules link declared as a dependency, the options file a conffile, the unit
# accepted by systemd-analyze, apt willing to install it, lintian without errors or
# warnings, and the packaged program running.
#   check-package.sh PACKAGE_BUILD_DIR VERSION
set -eu
dir=$1
version=$2
deb=$(ls "$dir"/tervane_"$version"_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { echo "no package tervane_${version}_*.deb in $dir: run make package"; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

[ "$(dpkg-deb -f "$deb" Package)" = tervane ] || { echo "the package is not named tervane"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "the package is not version $version"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
dpkg-deb -x "$deb" "$stage/root"
dpkg-deb -e "$deb" "$stage/control"
grep -qx /etc/default/tervane "$stage/control/conffiles" || { echo "/etc/default/tervane is not a conffile"; exit 1; }

# Every shared library the program and its modules need comes from a package it depends on, or from one
# of those packages' own dependencies (libtag1v5 brings libtag1v5-vanilla).
names=$(echo "$depends" | tr ',' '\n' | awk '{ print $1 }')
closure=" $(echo $names) "
for name in $names; do
  closure="$closure $(dpkg-query -W -f='${Depends}' "$name" 2>/dev/null | tr ',|' '\n\n' | awk '{ print $1 }' | tr '\n' ' ')"
done
# libvips and FFmpeg are the modules' alone, so that the program maps them only once used.
if objdump -p "$stage/root/usr/bin/tervane" | awk '/NEEDED/ { print $2 }' | grep -E '^lib(vips|avcodec|avformat|avutil|swresample)'; then
  echo "the program links libvips or FFmpeg itself"; exit 1
fi
modules=$(find "$stage/root/usr/lib" -path '*/tervane/tervane-*.so')
[ "$(echo "$modules" | wc -w)" = 2 ] || { echo "the package does not hold the two modules: $modules"; exit 1; }
for library in $(objdump -p "$stage/root/usr/bin/tervane" $modules | awk '/NEEDED/ { print $2 }' | sort -u); do
  path=$(ldconfig -p | awk -v lib="$library" '$1 == lib { print $NF; exit }')
  [ -n "$path" ] || { echo "$library is not on this machine"; exit 1; }
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)
  owner=${owner%%:*}
  [ -n "$owner" ] || { echo "no package owns $library"; exit 1; }
  case " $closure " in
    *" $owner "*) ;;
    *) echo "$library (package $owner) is not in Depends: $depends"; exit 1 ;;
  esac
done

unit=$stage/root/usr/lib/systemd/system/tervane.service
grep -q '^ExecStart=/usr/bin/tervane --root /var/lib/tervane --start ' "$unit" ||
  { echo "the unit does not run /usr/bin/tervane"; exit 1; }
mkdir "$stage/unit"
sed "s#=/usr/bin/tervane#=$stage/root/usr/bin/tervane#" "$unit" >"$stage/unit/tervane.service"
systemd-analyze verify --man=no "$stage/unit/tervane.service"

"$stage/root/usr/bin/tervane" --version | grep -qx "Tervane $version" || { echo "the packaged program does not run"; exit 1; }

# The unit's command line as systemd builds it from the options file: ExecStart's words,
# $TERVANE_SCREEN and $TERVANE_FOLDERS split at spaces, for each screen the file documents.
# Each run has a network of its own; it must start sharing, put its screen where it was
# told, and end cleanly on SIGTERM, and a second one on the same port must fail with a
# status, so that Restart=on-failure applies.
grep -q '^Environment="TERVANE_SCREEN=--screen 127.0.0.1:9033"$' "$unit" || { echo "the unit has no default screen"; exit 1; }
grep -q '^ExecStart=.* --start \$TERVANE_SCREEN \$TERVANE_FOLDERS$' "$unit" || { echo "ExecStart does not take the options"; exit 1; }
for screen in "--screen 127.0.0.1:9033" "--screen 0.0.0.0:9033" "--no-screen"; do
  grep -q "^# TERVANE_SCREEN=\"$screen\"\$\|^TERVANE_SCREEN=\"$screen\"\$" "$stage/root/etc/default/tervane" ||
    { echo "the options file does not show $screen"; exit 1; }
  mkdir -p "$stage/state"
  # shellcheck disable=SC2086
  unshare --net sh -c '
    ip link set lo up
    program=$1; shift
    "$program" "$@" --log-stderr >"'"$stage"'/log" 2>&1 &
    pid=$!
    for _ in $(seq 100); do grep -q "Service running" "'"$stage"'/log" && break; sleep 0.1; done
    "$program" "$@" --log-stderr >"'"$stage"'/second" 2>&1
    echo "$?" >"'"$stage"'/second-status"
    kill -TERM "$pid"; wait "$pid"; echo "$?" >"'"$stage"'/status"
  ' run "$stage/root/usr/bin/tervane" --root "$stage/state" --start $screen --music "$stage/root/usr/share"
  grep -q "Service running" "$stage/log" || { cat "$stage/log"; echo "$screen: sharing did not start"; exit 1; }
  [ "$(cat "$stage/status")" = 0 ] || { cat "$stage/log"; echo "$screen: SIGTERM did not end it cleanly"; exit 1; }
  case $screen in
    --no-screen) ! grep -q "screen: http://" "$stage/log" || { echo "--no-screen still served a screen"; exit 1; } ;;
    *) grep -q "screen: http://${screen#--screen }/" "$stage/log" || { cat "$stage/log"; echo "the screen is not at ${screen#--screen }"; exit 1; } ;;
  esac
  [ "$(cat "$stage/second-status")" = 1 ] || { cat "$stage/second"; echo "a start on a taken port did not fail"; exit 1; }
  grep -q "Sharing could not start, so Tervane ends with status 1: Port 9032 is already in use" "$stage/second" ||
    { cat "$stage/second"; echo "the failed start does not say why"; exit 1; }
done
apt-get install --simulate -qq "$(readlink -f "$deb")" >"$stage/apt" 2>&1 || { cat "$stage/apt"; echo "apt would not install it"; exit 1; }
# Debian's own checks: no error and no warning.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$stage/lintian" 2>&1 ||
  { cat "$stage/lintian"; echo "lintian finds errors or warnings"; exit 1; }
echo "package $(basename "$deb") is complete"
