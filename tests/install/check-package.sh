#!/bin/sh
# The Debian package of `make package`: named for its version, every library the program
# and its modules link declared as a dependency, the options file a conffile, the unit
# accepted by systemd-analyze, apt willing to install it, and the packaged program running.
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
apt-get install --simulate -qq "$(readlink -f "$deb")" >"$stage/apt" 2>&1 || { cat "$stage/apt"; echo "apt would not install it"; exit 1; }
echo "package $(basename "$deb") is complete"
