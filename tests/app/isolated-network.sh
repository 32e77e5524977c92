#!/bin/sh
# Runs a command inside a new network namespace whose only interface is loopback, so nothing the
# command starts (the wallet, its web processes, WebDriver, a local node) can reach another host.
# It also gets its own process namespace, so whatever it leaves running ends when it ends, and
# its own /tmp/.X11-unix, so its X servers (started with -nolock) meet no one else's.
#   tests/app/isolated-network.sh COMMAND [ARG...]
set -eu
if [ "${1:-}" != "--inside" ]; then
  isolate="unshare --net --pid --fork --kill-child --mount-proc"
  [ "$(id -u)" -eq 0 ] || isolate="$isolate --user --map-root-user"
  exec $isolate -- "$0" --inside "$@"
fi
shift
export STRAVINE_NETWORK_ISOLATED=1
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
ip link set lo up
if ip -o link show | grep -qv ': lo:'; then
  echo "isolated-network: the namespace has interfaces other than loopback" >&2
  exit 1
fi
exec "$@"
