#!/usr/bin/env bash
# A new machine, as a new user meets it: a minimal Debian 12 root made by debootstrap in a temporary
# folder, a clean clone of HEAD copied into it, and the README's two commands run inside with chroot.
# Prints each command's result and time; the exit code is non-zero when either fails. Needs root,
# network access to the host's Debian mirror, a few GiB of disk and about twenty minutes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-check.sh: нужны права root (debootstrap и chroot)" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

# The mirror this host already uses for Debian 12: the first URI of a "deb" source for bookworm,
# in either the one-line or the deb822 format.
mirror=$(
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" && $0 ~ / bookworm / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }'
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; FS = "\n" }
           { uri = ""; suite = 0; deb = 0
             for (i = 1; i <= NF; i++) {
               if ($i ~ /^URIs:/) { split($i, w, " "); uri = w[2] }
               if ($i ~ /^Suites:/ && $i ~ / bookworm( |$)/) suite = 1
               if ($i ~ /^Types:/ && $i ~ / deb( |$)/) deb = 1
             }
             if (uri != "" && suite && deb) { print uri; exit } }' "$f"
    done
  } | head -n 1
)
if [ -z "$mirror" ]; then
  echo "fresh-check.sh: в источниках apt этой машины нет зеркала Debian 12 (bookworm)" >&2
  exit 1
fi

root=$(mktemp -d "${TMPDIR:-/var/tmp}/fresh-check.XXXXXX")
# It becomes the root folder: every user must be able to enter it, as tests that drop to nobody do.
chmod 755 "$root"
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  # Nothing of the host may be removed through a mount that failed to come off.
  if awk -v r="$root/" 'index($2 "/", r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
    echo "fresh-check.sh: под $root что-то ещё смонтировано, папка оставлена" >&2
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

echo "Корень Debian 12 в $root из $mirror..."
started=$SECONDS
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -n 20 "$root.debootstrap.log" >&2
  rm -f "$root.debootstrap.log"
  exit 1
}
rm -f "$root.debootstrap.log"
echo "debootstrap: $((SECONDS - started)) с"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The host's own certificate authorities come along (a network that inspects TLS needs them), so the
# root meets the network as a new machine set up on it would; ca-certificates takes them in on install.
if [ -d /usr/local/share/ca-certificates ]; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
trust=()
[ -n "${NODE_EXTRA_CA_CERTS:-}" ] && trust+=("NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS")

mount_in() {  # what, where, mount's options
  local where="$root$2"
  mount "${@:3}" "$1" "$where"
  mounted+=("$where")
}
mount_in proc /proc -t proc
mount_in sysfs /sys -t sysfs
mount_in /dev /dev --bind
mount_in /dev/pts /dev/pts --bind

mkdir -p "$root/work"
git clone --quiet --no-hardlinks "$top" "$root/work/lirna"
git -C "$root/work/lirna" checkout --quiet "$(git -C "$top" rev-parse HEAD)"

status=0
for command in scripts/example.sh scripts/test.sh; do
  started=$SECONDS
  rc=0
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb "${trust[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "/work/lirna/$command" \
    >"$root/work/$(basename "$command").log" 2>&1 || rc=$?
  tail -n 15 "$root/work/$(basename "$command").log"
  echo "== $command: код $rc, $((SECONDS - started)) с"
  [ "$rc" -eq 0 ] || status=1
done
exit "$status"
