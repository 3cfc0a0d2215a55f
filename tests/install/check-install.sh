#!/bin/sh
# The installed tree of `make install DESTDIR=...`: every file in its place, the systemd
# unit accepted by systemd-analyze, and the installed program finding its screen's
# resources beside it and its modules where its run path says. Root (a network namespace of
# its own for the servers).
#   check-install.sh BUILD_DIR INSTALL_PREFIX
set -eu
build=$1
prefix=$2
stage=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" >/dev/null
root=$stage$prefix
case "$prefix" in /usr) etc=$stage/etc ;; *) etc=$root/etc ;; esac
for file in "$root/bin/tervane" "$root/share/tervane/resources/screen/index.html" \
  "$root/share/tervane/resources/tivo.png" "$root/share/man/man1/tervane.1.gz" \
  "$root/lib/systemd/system/tervane.service" "$etc/default/tervane"; do
  [ -e "$file" ] || { echo "not installed: ${file#"$stage"}"; exit 1; }
done

unit=$root/lib/systemd/system/tervane.service
grep -q "^ExecStart=$prefix/bin/tervane --root /var/lib/tervane --start " "$unit" ||
  { echo "ExecStart does not run the installed program"; exit 1; }
# systemd-analyze checks the program exists: point the copy it reads at the staged one.
mkdir "$stage/unit"
sed "s#=$prefix/bin/tervane#=$root/bin/tervane#" "$unit" >"$stage/unit/tervane.service"
systemd-analyze verify --man=no "$stage/unit/tervane.service"
for module in tervane-imaging.so tervane-audio.so; do
  [ -n "$(find "$root/lib" -path "*/tervane/$module")" ] || { echo "not installed: lib/.../tervane/$module"; exit 1; }
done
zcat "$root/share/man/man1/tervane.1.gz" | grep -q '^\.TH TERVANE 1' || { echo "the manual page has no title line"; exit 1; }

# The installed program serves its screen from the installed resources, and draws a photo
# with its imaging module.
mkdir -p "$stage/camera/100TEST"
{ printf 'P6\n32 24\n255\n'; head -c 2304 /dev/zero; } | cjpeg >"$stage/camera/100TEST/IMG_0001.JPG"
unshare --net sh -c '
  ip link set lo up
  "$1/bin/tervane" --root "$2/device" --camera "$2/camera" --start --screen 127.0.0.1:9033 --log-stderr \
    --log-level debug >"$2/log" 2>&1 &
  pid=$!
  fetch() {
    for attempt in $(seq 100); do
      code=$(curl -s -o "$2" -w "%{http_code}" "$1" || true)
      [ "$code" = 200 ] && return
      sleep 0.1
    done
  }
  fetch http://127.0.0.1:9033/ "$2/page"
  fetch "http://127.0.0.1:9032/var/mobile/Media/DCIM/100TEST/IMG_0001.JPG?Width=16&Height=12" "$2/photo.jpg"
  kill $pid; wait $pid || true
  grep -q "screen: resources from $1/share/tervane/resources" "$2/log" &&
    grep -q "screen.js" "$2/page" || { echo "the installed screen did not serve its own page"; cat "$2/log"; exit 1; }
  djpeg "$2/photo.jpg" | head -n 2 | grep -qx "16 12" ||
    { echo "the installed program did not draw a photo"; cat "$2/log"; exit 1; }
' check "$root" "$stage"
echo "installed tree is complete"
