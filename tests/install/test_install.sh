#!/usr/bin/env bash
# The installed tree and the Debian packages hold everything teq and teq-server need, and run
# from there: versions, the schema found beside the installed server, a server that starts.
#   test_install.sh <cmake> <cpack> <build dir> <source dir>
set -euo pipefail
cmake=$1 cpack=$2 build=$3 source=$4
# A short path: Qt's --help wraps a long default path and drops its last letters.
work=$(mktemp -d)
# PostgreSQL runs as its own user when this runs as root: a folder it can pass keeps the installed
# server's cluster in here, removed with it, instead of left behind under /var/lib/teq-server.
chmod 0711 "$work"
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_file() { [ -s "$1" ] || fail "missing $1"; }
expect_line() { grep -qxF -- "$2" <<<"$1" || fail "expected the line '$2' in: $1"; }

# Runs the installed binaries as a person would: teq with no display at all.
check_tree() {
  local usr=$1
  expect_file "$usr/bin/teq"
  expect_file "$usr/bin/teq-server"
  expect_file "$usr/share/teq/supabase/platform.sql"
  expect_file "$usr/share/teq/supabase/seed/demo.sql"
  for migration in "$source"/supabase/migrations/*.sql; do
    expect_file "$usr/share/teq/supabase/migrations/$(basename "$migration")"
  done
  expect_file "$usr/share/applications/teq.desktop"
  expect_file "$usr/share/icons/hicolor/256x256/apps/teq.png"
  expect_file "$usr/share/man/man1/teq.1.gz"
  expect_file "$usr/share/man/man1/teq-server.1.gz"
  expect_file "$usr/lib/sysusers.d/teq-server.conf"
  grep -q '^Exec=teq$' "$usr/share/applications/teq.desktop" || fail "desktop entry does not run teq"
  grep -q '^Icon=teq$' "$usr/share/applications/teq.desktop" || fail "desktop entry has not the teq icon"

  expect_line "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/teq" --version)" "teq $version"
  expect_line "$("$usr/bin/teq-server" --version)" "teq-server $version"
  # --help wraps long lines, so its text is compared without blanks.
  "$usr/bin/teq-server" --help | tr -d ' \n' | grep -qF "Default:$usr/share/teq/supabase" \
    || fail "teq-server does not take its schema from $usr/share/teq/supabase"
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# cmake --install into a prefix.
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
check_tree "$prefix"
grep -qxF "ExecStart=$prefix/bin/teq-server --data /var/lib/teq-server --host 127.0.0.1 --port 54321" \
  "$prefix/lib/systemd/system/teq-server.service" || fail "unit does not start the installed teq-server"

# The installed server starts with nothing but its installed files. Under systemd it says it is
# ready (Type=notify) on the socket systemd names, once it listens and its keys are written: a
# listener stands in for systemd and notes whether the keys were there when the word came.
data=$work/server-data
notify=$work/notify
perl -MIO::Socket::UNIX -MSocket -e '
  my ($path, $keys) = @ARGV;
  my $socket = IO::Socket::UNIX->new(Type => SOCK_DGRAM, Local => $path) or die "cannot bind $path: $!";
  chmod 0777, $path;
  $SIG{ALRM} = sub { print "no READY=1\n"; exit 0 };
  alarm 180;
  while (defined $socket->recv(my $message, 4096)) {
    print "$message ", (-s $keys ? "with keys" : "before the keys"), "\n";
    exit 0 if $message =~ /^READY=1$/m;
  }' "$notify" "$data/teq-server.json" >"$work/notify.log" &
listener=$!
for _ in $(seq 100); do [ -S "$notify" ] && break; sleep 0.05; done
NOTIFY_SOCKET=$notify "$prefix/bin/teq-server" --data "$data" --port 0 >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 1200); do
  [ -s "$data/teq-server.json" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[ -s "$data/teq-server.json" ] || { fail "installed teq-server did not start:"; cat "$work/server.log"; }
wait "$listener" || true
[ "$(cat "$work/notify.log")" = "READY=1 with keys" ] \
  || fail "teq-server did not tell systemd once it was ready, but: $(cat "$work/notify.log")"
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
server=

# The Debian packages, the client's and the server's, unpacked together into a root of their own.
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack failed"; exit 1; }
client=$(ls "$work"/package/teq_"$version"_*.deb)
server_deb=$(ls "$work"/package/teq-server_"$version"_*.deb)
expect_depends() {
  local deb=$1 depends needed
  shift
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in "$@"; do
    grep -q "$needed" <<<"$depends" || fail "$(basename "$deb") does not depend on $needed: $depends"
  done
}
expect_depends "$client" libqt6widgets6 qt6-qpa-plugins
expect_depends "$server_deb" libqt6httpserver6 libpq5 postgresql-15
dpkg-deb -x "$client" "$work/root"
dpkg-deb -x "$server_deb" "$work/root"
check_tree "$work/root/usr"
grep -qxF "ExecStart=/usr/bin/teq-server --data /var/lib/teq-server --host 127.0.0.1 --port 54321" \
  "$work/root/usr/lib/systemd/system/teq-server.service" || fail "packaged unit does not start /usr/bin/teq-server"
dpkg-deb -e "$server_deb" "$work/control"
grep -q systemd-sysusers "$work/control/postinst" || fail "package does not make the teq-server user"
grep -q 'systemctl enable' "$work/control/postinst" && fail "package enables the unit"

if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "installed tree and package: all checks passed"
