#!/usr/bin/env bash
# Installs the named Debian packages that are missing; does nothing (and asks no
# mirror) when all are present, so repeated runs stay fast.
set -euo pipefail
missing=()
for pkg in "$@"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
# Parallel builds on one machine take turns instead of failing on apt's lock.
exec 9>/var/lock/ravelin-apt-install.lock
flock 9
echo "installing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}"
