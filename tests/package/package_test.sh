#!/usr/bin/env bash
# The Debian package npsuite, built by scripts/package.sh from the source tree and checked:
# the control fields and maintainer scripts, every file where Debian and the programs expect
# it, the service's unit, the settings file against the server's own options, the unpacked
# server answering over HTTP from its own layout, and lintian without errors.
#   package_test.sh SOURCE WORK VERSION
set -uo pipefail
source_dir=$1
work=$2
version=$3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
note() { echo "--- $*"; }

mkdir -p "$work"
scratch=$(mktemp -d "$work/run.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill -KILL "$server_pid" 2>/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

note "building the package"
deb=$("$source_dir/scripts/package.sh" "$work/deb" | tail -n 1)
if [ ! -f "$deb" ]; then
  echo "FAIL: scripts/package.sh made no package (log: $work/deb/build.log)"
  exit 1
fi
echo "$deb"

# --- The control fields and the maintainer scripts.
info=$(dpkg-deb --info "$deb")
echo "$info"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = npsuite ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[[ $(field Version) =~ ^${version//./\\.}-[0-9]+$ ]] || fail "Version '$(field Version)' is not $version-N"
[ "$(field Section)" = education ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ "$(basename "$deb")" = "npsuite_$(field Version)_$(field Architecture).deb" ] ||
  fail "the file is named $(basename "$deb")"
# The libraries the programs link, as dpkg-shlibdeps found them, and the user's maker.
depends=$(field Depends)
for dep in libc6 libstdc++6 adduser; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends ($depends) lacks $dep"
done

control=$scratch/control
dpkg-deb --control "$deb" "$control"
[ "$(cat "$control/conffiles" 2>/dev/null)" = /etc/npsuite/server.conf ] ||
  fail "conffiles is not exactly /etc/npsuite/server.conf: $(cat "$control/conffiles" 2>&1)"
for script in postinst prerm postrm; do
  if [ ! -x "$control/$script" ]; then
    fail "no executable $script"
  elif ! sh -n "$control/$script"; then
    fail "$script is not valid sh"
  fi
done

# --- Every file, with its kind, mode and owner: "type mode path [-> target]".
contents=$(dpkg-deb --contents "$deb")
listing=$(awk '{ kind = substr($1, 1, 1); mode = substr($1, 2);
                 path = $6; sub(/^\.\//, "/", path);
                 line = kind " " mode " " $2 " " path;
                 if (kind == "l") line = line " " $8;
                 print line }' <<<"$contents")
expect=(
  "- rwxr-xr-x root/root /usr/lib/npsuite/MENU1"
  "- rwxr-xr-x root/root /usr/lib/npsuite/forecast"
  "- rwxr-xr-x root/root /usr/lib/npsuite/conlab"
  "- rwxr-xr-x root/root /usr/lib/npsuite/DESIGN"
  "- rwxr-xr-x root/root /usr/lib/npsuite/npsuite-server"
  "- rwxr-xr-x root/root /usr/lib/npsuite/npsuite-results"
  "l rwxrwxrwx root/root /usr/sbin/npsuite-server ../lib/npsuite/npsuite-server"
  "l rwxrwxrwx root/root /usr/bin/npsuite-results ../lib/npsuite/npsuite-results"
  "- rw-r--r-- root/root /usr/share/npsuite/web/index.html"
  "- rw-r--r-- root/root /usr/share/man/man8/npsuite-server.8.gz"
  "- rw-r--r-- root/root /usr/share/man/man1/npsuite-results.1.gz"
  "- rw-r--r-- root/root /usr/share/doc/npsuite/copyright"
  "- rw-r--r-- root/root /usr/share/doc/npsuite/changelog.Debian.gz"
  "- rw-r--r-- root/root /lib/systemd/system/npsuite-server.service"
  "- rw-r--r-- root/root /etc/npsuite/server.conf"
  "- rw-r--r-- root/root /usr/lib/sysusers.d/npsuite.conf"
)
for line in "${expect[@]}"; do
  grep -qxF -- "$line" <<<"$listing" || fail "the package lacks: $line"
done
# The page whole: every file of the source's web folder, nothing else beside it.
web_src=$(cd "$source_dir/server/web" && find . -type f | sed 's|^\./||' | sort)
web_pkg=$(grep -oE ' /usr/share/npsuite/web/[^/ ]+$' <<<"$listing" | sed 's|.*/||' | sort)
[ "$web_src" = "$web_pkg" ] || fail "the page's files differ: source [$web_src] package [$web_pkg]"
# Nothing outside the places above (a stray bin/ or share/npsuite beside /usr/lib).
strays=$(awk '$1 != "d" { print $4 }' <<<"$listing" |
  grep -vE '^/usr/lib/npsuite/[^/]+$|^/usr/s?bin/npsuite-(server|results)$|^/usr/share/npsuite/web/[^/]+$|^/usr/share/man/man[18]/npsuite-(server|results)\.[18]\.gz$|^/usr/share/doc/npsuite/(copyright|changelog\.Debian\.gz)$|^/usr/share/lintian/overrides/npsuite$|^/lib/systemd/system/npsuite-server\.service$|^/etc/npsuite/server\.conf$|^/usr/lib/sysusers\.d/npsuite\.conf$')
[ -z "$strays" ] || fail "files in no expected place: $strays"

root=$scratch/root
dpkg-deb -x "$deb" "$root"

# The newest changelog entry is this package's version.
top=$(gzip -dc "$root/usr/share/doc/npsuite/changelog.Debian.gz" | head -n 1)
[[ $top == "npsuite ($(field Version)) "* ]] || fail "the changelog starts '$top'"
# The man pages read without a complaint from groff.
for page in man8/npsuite-server.8.gz man1/npsuite-results.1.gz; do
  [ -f "$root/usr/share/man/$page" ] || continue
  complaints=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$root/usr/share/man/$page" 2>&1 >/dev/null)
  [ -z "$complaints" ] || fail "man $page: $complaints"
done

# --- The unit: what it runs, as whom, and that systemd reads it without a complaint.
unit=$root/lib/systemd/system/npsuite-server.service
unit_value() { sed -n "s/^$1=//p" "$unit"; }
# It runs the packaged server on the packaged settings.
read -r exec_program exec_args <<<"$(unit_value ExecStart)"
[ -x "$root$exec_program" ] && [ "$(readlink -f "$root$exec_program")" = "$(readlink -f "$root")/usr/lib/npsuite/npsuite-server" ] ||
  fail "ExecStart runs $exec_program, not the packaged server"
[ "$exec_args" = "--config /etc/npsuite/server.conf" ] || fail "ExecStart's arguments are '$exec_args'"
[ "$(unit_value User)" = npsuite ] || fail "User is '$(unit_value User)'"
[ "$(unit_value StateDirectory)" = npsuite ] || fail "StateDirectory is '$(unit_value StateDirectory)'"
[ "$(unit_value Restart)" = on-failure ] || fail "Restart is '$(unit_value Restart)'"
[ "$(unit_value WantedBy)" = multi-user.target ] || fail "WantedBy is '$(unit_value WantedBy)'"
grep -q '^u npsuite - .* /var/lib/npsuite' "$root/usr/lib/sysusers.d/npsuite.conf" ||
  fail "sysusers.d does not make the user npsuite with its home /var/lib/npsuite"
if command -v systemd-analyze >/dev/null; then
  # systemd-analyze checks that ExecStart exists, so it reads a copy that runs the unpacked one.
  mkdir -p "$scratch/units"
  sed "s|^ExecStart=/usr/|ExecStart=$root/usr/|" "$unit" >"$scratch/units/npsuite-server.service"
  if ! complaints=$(systemd-analyze verify --man=no "$scratch/units/npsuite-server.service" 2>&1) ||
     [ -n "$complaints" ]; then
    fail "systemd-analyze verify: $complaints"
  fi
  # The sandbox stays tight: systemd rates the exposure from 0 (none) to 10 (no sandbox),
  # and its threshold counts tenths.
  security=$(systemd-analyze security --offline=yes --threshold=30 \
    "$scratch/units/npsuite-server.service" 2>&1) ||
    fail "systemd-analyze security: exposure over 3.0: $(tail -n 1 <<<"$security")"
  tail -n 1 <<<"$security"
else
  fail "systemd-analyze is missing (apt-get install systemd)"
fi

# --- The settings file names only the server's options, with values it accepts.
server=$root/usr/sbin/npsuite-server
help=$("$server" --help) || fail "npsuite-server --help failed"
conf=$root/etc/npsuite/server.conf
while IFS= read -r line; do
  [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
  if [[ $line =~ ^([a-z-]+)\ =\ (.+)$ ]]; then
    grep -qE -- "^ +--${BASH_REMATCH[1]}( |$)" <<<"$help" ||
      fail "server.conf sets ${BASH_REMATCH[1]}, which is no option of the server"
  else
    fail "server.conf has a line that is not 'name = value': $line"
  fi
done <"$conf"
for setting in "data = /var/lib/npsuite/students" "instructor-hash = /var/lib/npsuite/instructor.hash" \
               "port = 8080" "# behind-tls = true"; do
  grep -qxF "$setting" "$conf" || fail "server.conf lacks the line '$setting'"
done

# --- The unpacked server, started through its link in sbin: it finds MENU1 and the page from
# its own folder (no --first-program, no --web). It reads the packaged settings with the
# TLS proxy's switch turned on, and the scratch places given after them.
data=$scratch/students
hash=$scratch/instructor.hash
sed 's/^# behind-tls = true$/behind-tls = true/' "$conf" >"$scratch/server.conf"
grep -qx 'behind-tls = true' "$scratch/server.conf" || fail "no behind-tls line to turn on"
args=(--config "$scratch/server.conf" --address 127.0.0.1 --port 0 --data "$data"
      --instructor-hash "$hash")
coproc SERVER { exec "$server" "${args[@]}" 2>&1; }
server_pid=$SERVER_PID
exec {server_out}<&"${SERVER[0]}"
port=
output=
while IFS= read -r -t 30 line <&"$server_out"; do
  output+="$line"$'\n'
  if [[ $line =~ listening\ on\ http://127\.0\.0\.1:([0-9]+)/ ]]; then
    port=${BASH_REMATCH[1]}
    break
  fi
done
echo "$output"
if [ -z "$port" ]; then
  fail "the unpacked server did not start"
else
  base=http://127.0.0.1:$port
  # Each of the page's files comes back as packaged.
  for name in $web_pkg; do
    target=/$name
    [ "$name" = index.html ] && target=/
    if ! curl -fsS --max-time 10 -o "$scratch/got" "$base$target"; then
      fail "GET $target failed"
    elif ! cmp -s "$scratch/got" "$root/usr/share/npsuite/web/$name"; then
      fail "GET $target is not the packaged $name"
    fi
  done
  # The page's WebSocket opens for the page's own origin (https behind the proxy).
  upgrade=$(curl -sS -i --max-time 3 --http1.1 -H "Connection: Upgrade" -H "Upgrade: websocket" \
    -H "Sec-WebSocket-Version: 13" -H "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==" \
    -H "Origin: https://127.0.0.1:$port" "$base/socket" 2>/dev/null | head -n 1 | tr -d '\r')
  [[ $upgrade == "HTTP/1.1 101 "* ]] || fail "the WebSocket at /socket answered '$upgrade'"
  # The instructor's sign-in page.
  status=$(curl -sS --max-time 10 -o "$scratch/instructor" -w '%{http_code} %{content_type}' \
    "$base/instructor")
  if [[ $status == "200 text/html"* ]]; then
    grep -qi '<form\|<input' "$scratch/instructor" || fail "GET /instructor has no sign-in form"
  elif ! grep -qi instructor <<<"$help"; then
    note "NOTE: GET /instructor answered '$status'; the server has no instructor sign-in yet"
  else
    fail "GET /instructor answered '$status'"
  fi
  # The first start leaves the instructor's hash where the settings say.
  if [ ! -s "$hash" ]; then
    fail "no instructor hash in $hash after the first start"
  fi
  # SIGTERM ends the server, with status 0, well within the service's TimeoutStopSec.
  kill -TERM "$server_pid"
  (sleep 15 && kill -KILL "$server_pid" 2>/dev/null) &
  watchdog=$!
  wait "$server_pid"
  status=$?
  kill "$watchdog" 2>/dev/null
  [ "$status" -eq 0 ] || fail "the server ended with status $status on SIGTERM"
  server_pid=
  cat <&"$server_out"
fi

# --- lintian: no error; its whole output is shown.
note "lintian"
lint=$(lintian --pedantic --display-info --show-overrides "$deb" 2>&1)
echo "$lint"
if grep -q '^E: ' <<<"$lint"; then fail "lintian reports errors"; fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the package passed"
