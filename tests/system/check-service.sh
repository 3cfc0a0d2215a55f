#!/bin/sh
# The service as an admin sets it up from the README, under a real systemd: the tree of
# prepare-tree.sh booted with systemd-nspawn (systemd as PID 1), on a veth pair of this
# namespace (run it inside scripts/netns-run), and checked from outside as a TiVo would:
# a music folder under /srv and one in a 0700 home folder made readable with a group,
# the screen moved to the LAN address through the options file, the settings saved by
# systemctl stop, and a port conflict failing the unit, which restarts once the port is
# free again.
#   check-service.sh SYSTEM_DIR
set -eu
dir=$1
tree=$dir/root
here=10.88.0.1
there=10.88.0.2
work=$(mktemp -d)
nspawn=""
leader=""
finish() {
  status=$?
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
    [ -z "$leader" ] || in_container systemctl poweroff >/dev/null 2>&1 || true
    for _ in $(seq 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
    kill "$nspawn" 2>/dev/null || true
    wait "$nspawn" 2>/dev/null || true
  fi
  [ "$status" = 0 ] || { echo "--- the container's journal:"; tail -40 "$work/journal" 2>/dev/null || true; }
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
fail() { echo "system test: $*"; exit 1; }
in_container() { nsenter -t "$leader" -a -- "$@"; }
wait_for() {  # SECONDS COMMAND...: true once COMMAND succeeds
  limit=$1; shift
  end=$(($(date +%s) + limit))
  while [ "$(date +%s)" -lt "$end" ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.3; done
  return 1
}
get() { curl -s --http1.0 --max-time 5 "http://$there:$1"; }

# What the admin does, written into the tree before it boots.
mkdir -p "$tree/srv/Music/Band"
python3 -c 'import sys; sys.stdout.buffer.write((b"\xff\xfb\x90\x00" + bytes(413)) * 40)' >"$tree/srv/Music/Band/Harbour.mp3"
chroot "$tree" sh -c 'id ann >/dev/null 2>&1 || useradd -m ann; getent group media >/dev/null || groupadd media'
mkdir -p "$tree/home/ann/Music"
cp "$tree/srv/Music/Band/Harbour.mp3" "$tree/home/ann/Music/Lighthouse.mp3"
chroot "$tree" sh -c 'chown -R ann:ann /home/ann && chmod 0700 /home/ann &&
  chgrp -R media /home/ann/Music && chmod -R g+rX /home/ann/Music && chgrp media /home/ann && chmod g+x /home/ann'
cat >"$tree/etc/default/tervane" <<'OPTIONS'
TERVANE_FOLDERS="--music /srv/Music --downloads /home/ann/Music"
TERVANE_SCREEN="--screen 0.0.0.0:9033"
OPTIONS
mkdir -p "$tree/etc/systemd/system/tervane.service.d"
printf '[Service]\nSupplementaryGroups=media\n' >"$tree/etc/systemd/system/tervane.service.d/media.conf"
rm -rf "$tree/var/lib/private/tervane"

systemd-nspawn -q -D "$tree" --register=no --keep-unit --network-veth --machine=tervsys -b >"$work/console" 2>&1 &
nspawn=$!
# The container's PID 1: the child of systemd-nspawn that runs systemd (an intermediate
# child comes first, in namespaces of its own).
container_init() {
  for child in $(pgrep -P "$nspawn"); do
    [ "$(cat "/proc/$child/comm" 2>/dev/null)" = systemd ] && { echo "$child"; return 0; }
  done
  return 1
}
wait_for 30 container_init || fail "the container did not start"
leader=$(container_init)
wait_for 10 ip link show ve-tervsys || fail "no veth pair to the container"
ip addr add "$here/24" dev ve-tervsys
ip link set ve-tervsys up
nsenter -t "$leader" -n ip addr add "$there/24" dev host0
nsenter -t "$leader" -n ip link set host0 up
nsenter -t "$leader" -n ip link set lo up
# "offline" until the manager answers on its socket; then wait for the boot to end.
wait_for 60 sh -c "[ \"\$(nsenter -t $leader -a -- systemctl is-system-running 2>&1)\" != offline ]" ||
  fail "systemd in the container does not answer"
booted=$(timeout 120 nsenter -t "$leader" -a -- systemctl is-system-running --wait 2>&1 || true)
case $booted in running | degraded) ;; *) fail "systemd did not finish booting: $booted" ;; esac

in_container systemctl start tervane
wait_for 60 sh -c "curl -s --http1.0 --max-time 5 'http://$there:9032/TiVoConnect?Command=QueryContainer&Container=%2F' | grep -q '<TiVoContainer>'" ||
  fail "the service does not answer at $there:9032"
journal() { in_container journalctl -u tervane --no-pager -o cat >"$work/journal" 2>&1 || true; }
journal
grep -q "Sharing is on at $there, port 9032" "$work/journal" || fail "the log does not say where it shares"
music=$(get "9032/TiVoConnect?Command=QueryContainer&Container=%2F" | sed -n 's#.*Container=\(Music[^<]*\)</Url>.*#\1#p' | head -n 1)
[ -n "$music" ] || fail "no music container in the root listing"
wait_for 30 sh -c "curl -s --http1.0 --max-time 5 'http://$there:9032/TiVoConnect?Command=QueryContainer&Container=$music&Recurse=Yes' | grep -q Lighthouse" ||
  fail "the home folder's song is not listed"
listing=$(get "9032/TiVoConnect?Command=QueryContainer&Container=$music&Recurse=Yes")
echo "$listing" | grep -q "Music/Band/Harbour.mp3" || fail "the /srv song is not listed"
song=$(get "9032/var/mobile/Library/Downloads/Lighthouse.mp3" | wc -c)
[ "$song" -eq $((40 * 417)) ] || fail "the home folder's song came back as $song bytes"
screen=$(curl -s --max-time 5 "http://$there:9033/")
echo "$screen" | grep -qi "pair" || fail "the screen does not answer at the LAN address"
echo "$screen" | grep -q 'name="tervane-token"' && fail "the LAN screen gave its controls without pairing"

in_container systemctl stop tervane
[ -s "$tree/var/lib/private/tervane/var/mobile/Library/Preferences/com.marrowfen.Tervane.json" ] ||
  fail "systemctl stop did not leave the settings saved"

# Another program on the port: the start fails, the unit says so and keeps restarting
# until the port is free, then runs.
nsenter -t "$leader" -n python3 -c 'import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("0.0.0.0", 9032)); s.listen()
time.sleep(30)' &
holder=$!
wait_for 10 nsenter -t "$leader" -n sh -c "ss -ltn | grep -q ':9032 '" || fail "the port could not be taken"
in_container systemctl start tervane || true
wait_for 30 sh -c "nsenter -t $leader -a -- systemctl show -p NRestarts --value tervane | grep -qv '^0$'" ||
  fail "a start on a taken port did not fail the unit"
journal
grep -q "Sharing could not start, so Tervane ends with status 1: Port 9032 is already in use" "$work/journal" ||
  fail "the failed start does not say why"
kill "$holder"
wait "$holder" 2>/dev/null || true
wait_for 30 sh -c "nsenter -t $leader -a -- systemctl is-active tervane | grep -qx active && curl -s --http1.0 --max-time 5 'http://$there:9032/TiVoConnect?Command=QueryContainer&Container=%2F' | grep -q '<TiVoContainer>'" ||
  fail "the unit did not run once the port was free"
echo "system test: the service works as the README says under systemd $(in_container systemctl --version | head -n 1 | cut -d' ' -f2)"
