#!/usr/bin/env bash
# The Debian package npsuite, made by cpack from the release tree the tests ran on (the tree
# must be built with Debian's hardening flags, -DNPSUITE_HARDENING=ON; a tree without them is
# packaged by scripts/package.sh instead, a build of its own), and checked: the control
# fields and maintainer scripts, every file where Debian and the programs expect it, the
# licence, the file times clamped to the last commit, the service's unit, the settings file
# against the server's own options, the programs' --version, the state folder made without
# systemd and the server run in it as the service's user, the unpacked server answering
# over HTTP from its own layout without showing the instructor's secret, and lintian
# without errors or warnings.
#   package_test.sh SOURCE WORK VERSION TREE
set -uo pipefail
source_dir=$1
work=$2
version=$3
tree=$4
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
  # Only the script itself: a subshell of it (the watchdog below, once killed) runs this
  # trap too, and would take the scratch folder away from under the checks that follow.
  [ "$BASHPID" = "$$" ] || return 0
  if [ -n "$server_pid" ]; then kill -KILL "$server_pid" 2>/dev/null; fi
  rm -rf "$scratch" ${service_root:+"$service_root"}
}
trap cleanup EXIT

if ! SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct) || [ -z "$SOURCE_DATE_EPOCH" ]; then
  echo "FAIL: no commit in $source_dir to take the package's time from"
  exit 1
fi
export SOURCE_DATE_EPOCH
if grep -qx 'NPSUITE_HARDENING:BOOL=ON' "$tree/CMakeCache.txt"; then
  note "packaging the release tree $tree"
  rm -rf "$work/deb"
  # Packaging leaves the tested programs as they were (the strip works on cpack's copies).
  programs_before=$(find "$tree" -path "$work" -prune -o -type f -perm -u+x -newer "$tree/CMakeCache.txt" -print0 |
    sort -z | xargs -0 sha256sum)
  if ! cpack --config "$tree/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack could not package $tree"
    exit 1
  fi
  programs_after=$(find "$tree" -path "$work" -prune -o -type f -perm -u+x -newer "$tree/CMakeCache.txt" -print0 |
    sort -z | xargs -0 sha256sum)
  [ "$programs_before" = "$programs_after" ] ||
    fail "packaging changed the release tree's programs: $(diff <(echo "$programs_before") <(echo "$programs_after") | head -n 5)"
  deb=$(find "$work/deb" -maxdepth 1 -name 'npsuite_*.deb' -print -quit)
else
  note "NOTE: $tree is not built with -DNPSUITE_HARDENING=ON; building the package on its own"
  deb=$("$source_dir/scripts/package.sh" "$work/deb" | tail -n 1)
fi
if [ ! -f "$deb" ]; then
  echo "FAIL: no package made (logs in $work)"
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
  "- rw-r--r-- root/root /usr/lib/tmpfiles.d/npsuite.conf"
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
  grep -vE '^/usr/lib/npsuite/[^/]+$|^/usr/s?bin/npsuite-(server|results)$|^/usr/share/npsuite/web/[^/]+$|^/usr/share/man/man[18]/npsuite-(server|results)\.[18]\.gz$|^/usr/share/doc/npsuite/(copyright|changelog\.Debian\.gz)$|^/usr/share/lintian/overrides/npsuite$|^/lib/systemd/system/npsuite-server\.service$|^/etc/npsuite/server\.conf$|^/usr/lib/(sysusers|tmpfiles)\.d/npsuite\.conf$')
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

# Every program is built with Debian's hardening: position-independent, relocations read-only
# and bound at start, the stack protector and the checked string functions.
for program in "$root"/usr/lib/npsuite/*; do
  name=$(basename "$program")
  dynamic=$(readelf -dW "$program")
  grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$name is not position-independent"
  grep -qE '\(FLAGS\).*BIND_NOW' <<<"$dynamic" || fail "$name is not bound now (-z now)"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "$name has no read-only relocations (-z relro)"
  symbols=$(nm -D "$program")
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
  grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fail "$name calls no checked function (_FORTIFY_SOURCE)"
done

# The man pages carry the project's version.
for page in man8/npsuite-server.8.gz man1/npsuite-results.1.gz; do
  [ -f "$root/usr/share/man/$page" ] || continue
  th=$(gzip -dc "$root/usr/share/man/$page" | grep -m1 '^\.TH ')
  [[ $th == *"\"npsuite $version\""* ]] || fail "man $page's title line is '$th', not version $version"
done

# --- The licence: MIT, in LICENSE at the source's root and in the package's copyright file in
# Debian's machine-readable format, whose licence text is LICENSE's.
license=$source_dir/LICENSE
[ "$(head -n 1 "$license")" = "MIT License" ] || fail "LICENSE does not start 'MIT License'"
grep -qE '^Copyright \(c\) [0-9]{4}(-[0-9]{4})? the npsuite authors$' "$license" ||
  fail "LICENSE names no copyright of the npsuite authors"
for words in 'Permission is hereby granted, free of charge, to any person obtaining a copy' \
             'The above copyright notice and this permission notice shall be included in all' \
             'THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR'; do
  grep -qxF "$words" "$license" || fail "LICENSE lacks the MIT line '$words'"
done
copyright=$root/usr/share/doc/npsuite/copyright
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not in Debian's machine-readable format: $(head -n 1 "$copyright")"
# The paragraph for every file, and the licence's own paragraph, its text LICENSE's from the
# permission on (a "." for each blank line).
files_paragraph=$(awk '/^Files: \*$/ { on = 1 } on && /^$/ { exit } on' "$copyright")
grep -qx 'License: MIT' <<<"$files_paragraph" || fail "the copyright file's 'Files: *' is not under License: MIT"
grep -qE '^Copyright: [0-9]{4}(-[0-9]{4})? the npsuite authors$' <<<"$files_paragraph" ||
  fail "the copyright file's 'Files: *' names no copyright of the npsuite authors"
license_text=$(awk '/^License: MIT$/ { n++ } n == 2 && !/^License:/ { if (/^ ?$/) exit; print }' "$copyright" |
  sed -e 's/^ //' -e 's/^\.$//')
[ -n "$license_text" ] && [ "$license_text" = "$(sed -n '/^Permission is hereby granted/,$p' "$license")" ] ||
  fail "the copyright file's License: MIT paragraph is not LICENSE's text"

# --- Reproducible: every member of the package, and each file in it, is no newer than the
# last commit, and the gzipped files keep no time of their own.
# Each ar member's header: name (16 bytes), time (12), owner, group, mode, size (10), "`\n".
size_of_deb=$(stat -c %s "$deb")
offset=8
while [ "$offset" -lt "$size_of_deb" ]; do
  header=$(tail -c +$((offset + 1)) "$deb" | head -c 60)
  name=$(tr -d ' ' <<<"${header:0:16}")
  member_time=$(tr -d ' ' <<<"${header:16:12}")
  member_size=$(tr -d ' ' <<<"${header:48:10}")
  [ "$member_time" = "$SOURCE_DATE_EPOCH" ] ||
    fail "the package's member $name is dated $member_time, not the last commit's $SOURCE_DATE_EPOCH"
  offset=$((offset + 60 + member_size + member_size % 2))
done
mkdir -p "$scratch/ar"
(cd "$scratch/ar" && ar x "$deb")
for member in "$scratch"/ar/*.tar.*; do
  newer=$(tar --full-time -tvf "$member" | awk -v limit="$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')" \
    '($4 " " $5) > limit { print $6 }')
  [ -z "$newer" ] || fail "$(basename "$member") holds files newer than the last commit: $newer"
done
for gz in "$scratch"/ar/*.tar.gz "$root"/usr/share/man/man*/*.gz "$root/usr/share/doc/npsuite/changelog.Debian.gz"; do
  [ -f "$gz" ] || continue
  stamp=$(od -An -tu4 -j4 -N4 "$gz" | tr -d ' ')
  [ "$stamp" = 0 ] || fail "$(basename "$gz") keeps the time $stamp in its gzip header"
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
# A settings fault ends the server with 2 (checked below), which is not restarted.
[ "$(unit_value RestartPreventExitStatus)" = 2 ] ||
  fail "RestartPreventExitStatus is '$(unit_value RestartPreventExitStatus)', not the settings fault's 2"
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
               "secret-file = /var/lib/npsuite/instructor-secret" "port = 8080" "# behind-tls = true"; do
  grep -qxF "$setting" "$conf" || fail "server.conf lacks the line '$setting'"
done

# --- --version: each command prints its name and the project's version, and nothing else.
# npsuite-results is held to it once its --help offers --version.
results=$root/usr/bin/npsuite-results
for program in "$server" "$results"; do
  name=$(basename "$program")
  if [ "$name" = npsuite-results ] && ! "$program" --help 2>&1 | grep -q -- '--version'; then
    note "NOTE: npsuite-results has no --version yet"
    continue
  fi
  shown=$("$program" --version 2>&1)
  status=$?
  [ "$status" -eq 0 ] && [ "$shown" = "$name $version" ] ||
    fail "$name --version printed '$shown' (status $status), not '$name $version'"
done

# --- A settings fault is one line on standard error naming the file, the line and what is
# wrong, with a pointer to --help, and exit status 2; so is a roster that cannot be read.
printf 'port = 8080\ncolour = green\n' >"$scratch/wrong.conf"
fault=$("$server" --config "$scratch/wrong.conf" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] || fail "a wrong settings file ended the server with $status, not 2"
[ "$(wc -l <<<"$fault")" -eq 1 ] && [[ $fault == *"$scratch/wrong.conf, line 2: unknown name colour"*"--help"* ]] ||
  fail "a wrong settings file gave: $fault"
fault=$("$server" --config "$conf" --data "$scratch/unused" --port 0 --roster "$scratch/no-roster" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] && [ "$(wc -l <<<"$fault")" -eq 1 ] && [[ $fault == *"roster $scratch/no-roster"* ]] ||
  fail "a roster that cannot be read gave status $status: $fault"
[ ! -e "$scratch/unused" ] || fail "the server made its data folder before finding the roster unreadable"

# --- The unpacked server, started through its link in sbin: it finds MENU1 and the page from
# its own folder (no --first-program, no --web). It reads the packaged settings with the
# TLS proxy's switch turned on, and the scratch places given after them.
data=$scratch/students
hash=$scratch/instructor.hash
sed 's/^# behind-tls = true$/behind-tls = true/; s/^# server-name = /server-name = /' "$conf" >"$scratch/server.conf"
grep -qx 'behind-tls = true' "$scratch/server.conf" || fail "no behind-tls line to turn on"
secret_file=$scratch/instructor-secret
args=(--config "$scratch/server.conf" --address 127.0.0.1 --port 0 --data "$data"
      --instructor-hash "$hash" --secret-file "$secret_file")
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
  # The page's WebSocket opens for the public name and the page's own origin there (https
  # behind the proxy), and for no other Host.
  upgrade_with() {
    curl -sS -i --max-time 3 --http1.1 -H "Connection: Upgrade" -H "Upgrade: websocket" \
      -H "Sec-WebSocket-Version: 13" -H "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==" \
      -H "Host: $1" -H "Origin: https://$1" "$base/socket" 2>/dev/null | head -n 1 | tr -d '\r'
  }
  upgrade=$(upgrade_with np.school.example)
  [[ $upgrade == "HTTP/1.1 101 "* ]] || fail "the WebSocket at /socket answered '$upgrade'"
  upgrade=$(upgrade_with "127.0.0.1:$port")
  [[ $upgrade == "HTTP/1.1 403 "* ]] || fail "a WebSocket naming another Host got '$upgrade'"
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
  # The first start leaves the instructor's hash where the settings say, and the secret in
  # the secret file alone (mode 0600), which its output names.
  if [ ! -s "$hash" ]; then
    fail "no instructor hash in $hash after the first start"
  fi
  secret=$(cat "$secret_file" 2>/dev/null)
  [[ $secret =~ ^[0-9a-f]{32}$ ]] || fail "the secret file holds '$secret', not a secret"
  [ "$(stat -c %a "$secret_file" 2>/dev/null)" = 600 ] ||
    fail "the secret file's mode is $(stat -c %a "$secret_file" 2>&1), not 600"
  # SIGTERM ends the server, with status 0, well within the service's TimeoutStopSec.
  kill -TERM "$server_pid"
  (sleep 15 && kill -KILL "$server_pid" 2>/dev/null) &
  watchdog=$!
  wait "$server_pid"
  status=$?
  kill "$watchdog" 2>/dev/null
  [ "$status" -eq 0 ] || fail "the server ended with status $status on SIGTERM"
  server_pid=
  output+=$(cat <&"$server_out")
  echo "$output"
  if [ -n "$secret" ] && grep -qF "$secret" <<<"$output"; then
    fail "the server's output (the service's journal) shows the secret"
  fi
  grep -qF "written into $secret_file" <<<"$output" || fail "the server's log does not name the secret file"
fi

# --- Without systemd: the tmpfiles.d entry alone (as the maintainer script applies it) makes
# the state folder for the service's user, its students' folder and the secret file that
# only root reads; the service's command, run by hand as that user, starts in it, and the
# secret it makes lands where that user cannot read it back. A scratch root with the
# package unpacked in it stands for /, a free uid for the user npsuite.
note "the state folder without systemd"
service_root=$(mktemp -d /tmp/npsuite-root.XXXXXX)
chmod 755 "$service_root"
dpkg-deb -x "$deb" "$service_root"
uid=$(for n in $(seq 64100 64199); do getent passwd "$n" >/dev/null || getent group "$n" >/dev/null || { echo "$n"; break; }; done)
mkdir -p "$service_root/etc"
echo "npsuite:x:$uid:$uid:npsuite class server:/var/lib/npsuite:/usr/sbin/nologin" >"$service_root/etc/passwd"
echo "npsuite:x:$uid:" >"$service_root/etc/group"
echo "root:x:0:0:root:/root:/bin/sh" >>"$service_root/etc/passwd"
echo "root:x:0:" >>"$service_root/etc/group"
grep -q 'systemd-tmpfiles --create npsuite.conf' "$control/postinst" ||
  fail "postinst does not apply the tmpfiles.d entry"
if ! command -v systemd-tmpfiles >/dev/null; then
  fail "systemd-tmpfiles is missing (apt-get install systemd)"
elif ! systemd-tmpfiles --root="$service_root" --create npsuite.conf 2>&1; then
  fail "systemd-tmpfiles could not apply the package's entry"
else
  state=$service_root/var/lib/npsuite
  for expected in "$state 750 $uid:$uid directory" "$state/students 750 $uid:$uid directory" \
                  "$state/instructor-secret 620 0:$uid regular empty file"; do
    path=${expected%% *}
    shown="$path $(stat -c '%a %u:%g %F' "$path" 2>&1)"
    [ "$shown" = "$expected" ] || fail "tmpfiles.d made '$shown', not '$expected'"
  done
  # The unit's command with the state folder moved into the scratch root.
  sed "s|/var/lib/npsuite|$state|" "$service_root/etc/npsuite/server.conf" >"$service_root/server.conf"
  service_server=$service_root/usr/sbin/npsuite-server
  as_service=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
  coproc SERVICE { cd / && exec "${as_service[@]}" "$service_server" --config "$service_root/server.conf" --port 0 2>&1; }
  server_pid=$SERVICE_PID
  exec {service_out}<&"${SERVICE[0]}"
  started=
  output=
  while IFS= read -r -t 30 line <&"$service_out"; do
    output+="$line"$'\n'
    if [[ $line == *"listening on http://"* ]]; then started=1; fi
    if [[ $line == *"made a new instructor's secret"* ]]; then break; fi
  done
  kill -TERM "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
  echo "$output"
  [ -n "$started" ] || fail "the service's command, run by hand as its user, did not start"
  grep -qF "written into $state/instructor-secret" <<<"$output" ||
    fail "the log does not name the secret file $state/instructor-secret"
  secret=$(cat "$state/instructor-secret")
  [[ $secret =~ ^[0-9a-f]{32}$ ]] || fail "the service's secret file holds '$secret'"
  [ "$(stat -c '%a %u' "$state/instructor-secret")" = "620 0" ] ||
    fail "the secret file is now $(stat -c '%a %u' "$state/instructor-secret"), not root's 620"
  if "${as_service[@]}" cat "$state/instructor-secret" >/dev/null 2>&1; then
    fail "the service's user can read the secret back"
  fi
  if [ -n "$secret" ] && grep -qF "$secret" <<<"$output"; then
    fail "the service's output shows the secret"
  fi
  [ "$(stat -c %u "$state/instructor.hash" 2>&1)" = "$uid" ] || fail "the service made no hash of its own"
  # A new secret made by root is handed to the service's user, who must read the hash.
  made=$("$service_server" --config "$service_root/server.conf" --new-instructor-secret 2>&1)
  [[ $made == *"(shown once): "* ]] || fail "--new-instructor-secret as root showed: $made"
  [ "$(stat -c '%a %u:%g' "$state/instructor.hash" 2>&1)" = "600 $uid:$uid" ] ||
    fail "after --new-instructor-secret as root the hash is $(stat -c '%a %u:%g' "$state/instructor.hash" 2>&1)"
  "${as_service[@]}" cat "$state/instructor.hash" >/dev/null 2>&1 ||
    fail "the service's user cannot read the hash root made"
fi

# --- lintian: no error and no warning but those overridden; its whole output is shown.
note "lintian"
lint=$(lintian --pedantic --display-info --show-overrides "$deb" 2>&1)
echo "$lint"
if grep -q '^E: ' <<<"$lint"; then fail "lintian reports errors"; fi
if grep -q '^W: ' <<<"$lint"; then fail "lintian reports warnings"; fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the package passed"
