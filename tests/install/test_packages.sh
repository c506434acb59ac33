#!/usr/bin/env bash
# The Debian packages scripts/package builds: lintian, AppStream and desktop entry checks, hardened
# and stripped binaries with their debug symbols beside them, a unit systemd rates safe; then both
# packages installed with dpkg into a throwaway root (an overlay over this system in a mount
# namespace of its own, so nothing here changes), teq-server started there as its system user and
# reached, teq run, and both removed and purged.
#   test_packages.sh <folder with the .deb and .ddeb files>     (as root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Inside the throwaway root: what an administrator does with the packages.
if [ "${1:-}" = --in-root ]; then
  version=$2
  cd /tmp/packages
  dpkg -i teq_"$version"_*.deb teq-server_"$version"_*.deb >/tmp/dpkg.log 2>&1 \
    || { cat /tmp/dpkg.log; echo "FAIL: dpkg -i"; exit 1; }
  files=$(dpkg -L teq teq-server | sort -u)
  echo "installed: $(dpkg-query -W -f='${Package} ${Version}  ' teq teq-server)"

  passwd=$(getent passwd teq-server) || fail "no teq-server user after installing"
  case "$passwd" in *:/var/lib/teq-server:*nologin) ;; *) fail "teq-server user is not a system user: $passwd" ;; esac
  [ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM teq --version)" = "teq $version" ] || fail "teq --version"
  [ "$(teq-server --version)" = "teq-server $version" ] || fail "teq-server --version"

  # As the unit runs it: its user and no privileges, its umask, its command line but a free port;
  # in a mount namespace with the system read-only but for its state folder (systemd makes that
  # one), its own /tmp and a /dev of the harmless devices only.
  unit=/usr/lib/systemd/system/teq-server.service
  command=$(sed -n 's/^ExecStart=//p' "$unit")
  case "$command" in *" --port 54321"*) ;; *) fail "unit does not listen on 54321: $command" ;; esac
  install -d -m 0700 -o teq-server -g teq-server /var/lib/teq-server
  unshare --mount --propagation private sh -euc '
    mount --bind /var/lib/teq-server /var/lib/teq-server
    devices=/run/devices
    mkdir "$devices" && mount -t tmpfs -o mode=0755 tmpfs "$devices"
    for device in null zero full random urandom tty; do
      touch "$devices/$device" && mount --bind "/dev/$device" "$devices/$device"
    done
    mkdir "$devices/shm" && mount -t tmpfs -o mode=1777 tmpfs "$devices/shm"
    mount --move "$devices" /dev
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    mount -o remount,bind,ro /
    exec setpriv --reuid=teq-server --regid=teq-server --init-groups --no-new-privs --inh-caps=-all \
      --bounding-set=-all sh -c "umask 0077 && exec $0"' "${command/--port 54321/--port 0}" >/tmp/server.log 2>&1 &
  server=$!
  keys=/var/lib/teq-server/teq-server.json
  for _ in $(seq 1200); do
    [ -s "$keys" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$keys" ]; then
    read_key() { sed -n "s/.*\"$1\" *: *\"\([^\"]*\)\".*/\1/p" "$keys"; }
    url=$(read_key url) key=$(read_key service_role_key)
    curl -fsS -H "apikey: $key" "$url/auth/v1/health" >/dev/null || fail "teq-server does not answer at $url"
    # The schema is there: a table answers (empty, or the approved addresses).
    rows=$(curl -fsS -H "apikey: $key" -H "Authorization: Bearer $key" "$url/rest/v1/approved_emails?select=email") \
      || fail "teq-server's tables do not answer"
    case "$rows" in \[*) ;; *) fail "approved_emails is not a list: $rows" ;; esac
    echo "teq-server answered at $url, running as $(ps -o user= -p "$(pgrep -o -u teq-server teq-server)")"
    for path in /var/lib/teq-server/postgres "$keys"; do
      owner=$(stat -c '%U %a' "$path")
      case "$owner" in "teq-server 700" | "teq-server 600") ;; *) fail "$path is $owner" ;; esac
    done
  else
    cat /tmp/server.log
    fail "teq-server did not start as its system user"
  fi
  kill "$server" 2>/dev/null || true
  wait "$server" || fail "teq-server did not stop cleanly: $(cat /tmp/server.log)"
  pgrep -u teq-server >/dev/null && fail "processes of teq-server left running: $(pgrep -a -u teq-server)"

  # Without conffiles, removing is purging: one package goes each way.
  for step in "-r teq" "-P teq-server"; do
    # shellcheck disable=SC2086
    dpkg $step >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "dpkg $step"; }
    grep -iE "warning|error" /tmp/dpkg.log && fail "dpkg $step complained"
    [ "$step" = "-r teq" ] && [ -e /usr/bin/teq ] && fail "dpkg -r left /usr/bin/teq"
  done
  for package in teq teq-server; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    case "$status" in "" | not-installed) ;; *) fail "$package is $status after purge" ;; esac
  done
  while read -r path; do
    [ -f "$path" ] || [ -L "$path" ] && fail "left after purge: $path"
  done <<<"$files"
  echo "removed and purged: none of the $(wc -l <<<"$files") packaged paths left"
  # The office's database stays: purging a package never deletes records.
  [ -s /var/lib/teq-server/secrets.json ] || fail "purge removed teq-server's data"
  exit "$((failures != 0))"
fi

dist=${1:?usage: test_packages.sh <folder with the packages>}
dist=$(cd "$dist" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "test_packages.sh needs root (a mount namespace and dpkg)"; exit 1; }
client=$(ls "$dist"/teq_*.deb) server=$(ls "$dist"/teq-server_*.deb)
version=$(dpkg-deb -f "$client" Version)
[ "$(dpkg-deb -f "$server" Version)" = "$version" ] || fail "teq and teq-server have different versions"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== lintian"
# Every tag at the default level (errors and warnings) fails the check.
lintian --fail-on error,warning "$client" "$server" "$dist"/*.ddeb || fail "lintian"

echo "== contents"
dpkg-deb -x "$client" "$work/client"
dpkg-deb -x "$server" "$work/server"
desktop-file-validate "$work/client/usr/share/applications/teq.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work"/client/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli validate"
grep -qF "<release version=\"$version\"" "$work"/client/usr/share/metainfo/*.metainfo.xml \
  || fail "the AppStream release is not $version"
for size in 16 22 24 32 48 64 128 256; do
  icon=$work/client/usr/share/icons/hicolor/${size}x${size}/apps/teq.png
  file -b "$icon" | grep -qF "PNG image data, $size x $size" || fail "no ${size}px icon: $(file -b "$icon")"
done
# Each program in its own package: a desktop gets no database server, a server no widgets.
[ -e "$work/client/usr/bin/teq-server" ] && fail "teq ships teq-server"
[ -e "$work/server/usr/bin/teq" ] && fail "teq-server ships teq"
dpkg-deb -f "$client" Depends | grep -q postgresql && fail "teq depends on PostgreSQL"
dpkg-deb -f "$server" Depends | grep -q libqt6widgets && fail "teq-server depends on Qt widgets"
dpkg-deb -f "$server" Depends | grep -q postgresql-15 || fail "teq-server does not depend on postgresql-15"
dpkg-deb -f "$client" Depends | grep -q 'qt6-qpa-plugins (>=' || fail "teq does not depend on Qt's platform plugins"

# Man pages compressed at -9 without a name or time: the same page gives the same bytes.
for page in "$work"/client/usr/share/man/man1/teq.1.gz "$work"/server/usr/share/man/man1/teq-server.1.gz \
            "$work"/*/usr/share/doc/*/changelog.gz; do
  cmp -s "$page" <(gzip -dc "$page" | gzip -9n) || fail "$(basename "$page") is not compressed with gzip -9n"
done

echo "== binaries"
for binary in "$work/client/usr/bin/teq" "$work/server/usr/bin/teq-server"; do
  name=$(basename "$binary")
  readelf -h "$binary" | grep -q 'Type: *DYN' || fail "$name is not position-independent"
  readelf -lW "$binary" | grep -q GNU_RELRO || fail "$name has no read-only relocations"
  readelf -dW "$binary" | grep -qE 'BIND_NOW|FLAGS_1.*NOW' || fail "$name does not bind at start"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q __stack_chk_fail <<<"$symbols" || fail "$name has no stack protector"
  readelf -SW "$binary" | grep -qE '\.symtab|\.debug_info' && fail "$name is not stripped"
  build_id=$(readelf -n "$binary" | sed -n 's/.*Build ID: *//p')
  # Each program is named after its package.
  ddeb=$(ls "$dist/$name"-dbgsym_*.ddeb)
  debug=$work/debug/$name/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
  mkdir -p "$work/debug/$name" && dpkg-deb -x "$ddeb" "$work/debug/$name"
  if [ -s "$debug" ]; then
    # Every unit of the program was compiled optimised, fortified and with a stack protector
    # (the compilers' lines, kept in the debug symbols).
    compilers=$(strings -a "$debug" | grep -E '^((Debian )?clang version|GNU C).* -' | sort -u)
    [ -n "$compilers" ] || fail "the debug symbols of $name do not say how it was compiled"
    while read -r line; do
      for flag in '-D ?_FORTIFY_SOURCE=[23]' '-O[23]' '-fstack-protector-strong'; do
        grep -qE -- "$flag" <<<"$line" || fail "a unit of $name was compiled without $flag: ${line:0:300}"
      done
    done <<<"$compilers"
  else
    fail "no debug symbols for $name (build id $build_id) in $(basename "$ddeb")"
  fi
done

echo "== unit"
# Exposure as systemd rates it, on its 0-100 scale: at most 3.0.
systemd-analyze security --offline=yes --threshold=30 "$work/server/usr/lib/systemd/system/teq-server.service" \
  >"$work/security.txt" || { cat "$work/security.txt"; fail "the unit is rated above 3.0"; }
tail -1 "$work/security.txt"
# What the run below stands in for: its user, without privileges, and readiness once it listens.
for line in Type=notify User=teq-server CapabilityBoundingSet= NoNewPrivileges=yes UMask=0077; do
  grep -qx "$line" "$work/server/usr/lib/systemd/system/teq-server.service" || fail "the unit lacks $line"
done

echo "== install, run, remove, purge"
root=$work/root
mkdir -p "$root"
# Installing needs a mount namespace with an overlay over this system. A machine that allows none
# (a container without the right to mount) still gets every check above, and says what it skipped.
if ! unshare --mount --propagation private sh -c '
    mount -t tmpfs tmpfs "$1" && mkdir "$1/u" "$1/w" "$1/m" &&
    mount -t overlay overlay -o "lowerdir=/,upperdir=$1/u,workdir=$1/w" "$1/m"' _ "$root" 2>"$work/mount.txt"; then
  echo "SKIPPED: install, run, remove, purge: no mount namespace with an overlay here ($(head -c 200 "$work/mount.txt"))"
  if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
  echo "packages: all checks passed but the install"
  exit 0
fi
# The overlay's changes live in a tmpfs of the namespace and vanish with it.
unshare --mount --pid --fork --kill-child --propagation private bash -euo pipefail -c '
  root=$1 dist=$2 here=$3 version=$4
  mount -t tmpfs tmpfs "$root"
  mkdir "$root/upper" "$root/work" "$root/merged"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$root/upper,workdir=$root/work" "$root/merged"
  merged=$root/merged
  mount -t proc proc "$merged/proc"
  mount --rbind /dev "$merged/dev"
  mount -t tmpfs tmpfs "$merged/tmp"
  mount -t tmpfs tmpfs "$merged/run"
  mkdir "$merged/tmp/packages"
  cp "$dist"/*.deb "$here/test_packages.sh" "$merged/tmp/packages/"
  chroot "$merged" /bin/bash /tmp/packages/test_packages.sh --in-root "$version"
' _ "$root" "$dist" "$here" "$version" || fail "install, run, remove or purge"

if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "packages: all checks passed"
