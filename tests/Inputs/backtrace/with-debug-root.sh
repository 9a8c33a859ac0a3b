#!/bin/sh
# usage: unshare -m sh with-debug-root.sh ROOT COMMAND...
# Inside a private mount namespace, shows ROOT as the system's debug
# directory /usr/lib/debug and runs COMMAND.  Where that directory does not
# exist, an overlay over /usr/lib (its changes kept in memory) makes the
# mount point, so that the real file system is never written.
set -e
root=$1
shift
if [ ! -d /usr/lib/debug ]; then
  scratch=$(mktemp -d)
  mount -t tmpfs none "$scratch"
  mkdir -p "$scratch/upper" "$scratch/work"
  mount -t overlay overlay -o "lowerdir=/usr/lib,upperdir=$scratch/upper,workdir=$scratch/work" /usr/lib
  mkdir -p /usr/lib/debug
fi
mount --bind "$root" /usr/lib/debug
exec "$@"
