#!/bin/sh
# Makes the Debian system the service test boots: a bookworm tree (debootstrap) with
# systemd, and the package of `make package` installed in it with its dependencies from
# Debian's archive. Needs the network, so it runs before the test's private namespace.
# The tree is kept for the next run; a package newer than the tree's is installed again.
#   prepare-tree.sh SYSTEM_DIR PACKAGE.deb
set -eu
dir=$1
deb=$2
tree=$dir/root
mkdir -p "$dir"
# The archive is on the network: a failed fetch is tried twice more before it counts.
retry() {
  for attempt in 1 2 3; do
    "$@" && return 0
    echo "prepare-tree: attempt $attempt of $* failed" >&2
    sleep 5
  done
  return 1
}
fresh_tree() {
  rm -rf "$tree"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,passwd,acl bookworm "$tree" \
    http://deb.debian.org/debian
}
if [ ! -x "$tree/lib/systemd/systemd" ]; then
  retry fresh_tree >"$dir/debootstrap.log" 2>&1 || { tail -20 "$dir/debootstrap.log"; exit 1; }
fi
if [ ! -f "$dir/installed" ] || [ "$deb" -nt "$dir/installed" ]; then
  cp "$deb" "$tree/root/tervane.deb"
  retry systemd-nspawn -q -D "$tree" --register=no --keep-unit sh -c \
    'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /root/tervane.deb' \
    >"$dir/apt.log" 2>&1 || { tail -20 "$dir/apt.log"; exit 1; }
  rm -f "$tree/root/tervane.deb"
  touch "$dir/installed"
fi
echo "system tree ready: $tree"
