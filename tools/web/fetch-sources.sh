#!/usr/bin/env bash
# Unpacks the Debian source packages of the browser build's libraries into
# DIR/src/<package>, through apt configurations of their own under DIR (their
# own deb-src lists and state), so the system's package lists stay as they
# are. Packages already unpacked are kept.
#
#   fetch-sources.sh DIR PACKAGE...             from the system's suites
#   fetch-sources.sh --or-newer DIR PACKAGE...  from the system's suites or
#       Debian's testing and unstable ones: the version the installed
#       binary packages were built from first, then the newest; for archives
#       that list a source package but serve only some of its files.
#
# With --or-newer each file is checked against the SHA-256 sum in the signed
# Sources index apt downloaded, then the package is unpacked as dpkg-source
# would (the upstream tarball, debian/, debian/patches/series in order).
# Exit status: 0 unpacked; 1 no version served (nothing left behind);
# 3 a download does not match the index, or the package does not unpack.
set -euo pipefail
newer=0
if [ "${1:-}" = "--or-newer" ]; then newer=1; shift; fi
[ $# -ge 1 ] || { echo "usage: fetch-sources.sh [--or-newer] DIR PACKAGE..." >&2; exit 2; }
dir=$(realpath -m "$1"); shift
mkdir -p "$dir/src"

# make_apt APTDIR LIST...: a private apt state under APTDIR whose sources
# are the LIST files (*.sources or *.list); its package lists are fetched
# again when those change or are a day old.
make_apt() {
  local apt=$1; shift
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/etc/preferences.d"
  touch "$apt/status"
  cat "$@" > "$apt/sources.tmp"
  if ! cmp -s "$apt/sources.tmp" "$apt/sources.all"; then
    rm -f "$apt/etc/"*.sources "$apt/etc/"*.list "$apt/updated"
    cp "$@" "$apt/etc/"
    mv "$apt/sources.tmp" "$apt/sources.all"
  else
    rm -f "$apt/sources.tmp"
  fi
  cat > "$apt/apt.conf" <<CONF
Dir::State "$apt";
Dir::State::Lists "$apt/lists";
Dir::State::status "$apt/status";
Dir::Cache "$apt/cache";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt/etc";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$apt/etc/preferences.d";
APT::Sandbox::User "root";
CONF
  export APT_CONFIG="$apt/apt.conf"
  if [ ! -f "$apt/updated" ] || [ -n "$(find "$apt/updated" -mmin +1440)" ]; then
    apt-get -q update >&2 || return 1
    touch "$apt/updated"
  fi
}

# The system's deb lines, turned into deb-src lines of the same archives.
system_sources() {
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    case "$f" in
      *.sources) sed -e 's/^Types:.*deb.*/Types: deb-src/' "$f"; echo ;;
      *.list) grep -E '^deb ' "$f" | sed 's/^deb /deb-src /' ;;
    esac
  done
}
tmp="$dir/sources.tmp"
rm -rf "$tmp"; mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT
system_sources > "$tmp/system.list"
if grep -q '^Types:' "$tmp/system.list"; then mv "$tmp/system.list" "$tmp/system.sources"; fi
system=("$tmp"/system.*)

todo=()
for p in "$@"; do [ -f "$dir/src/$p/.unpacked" ] || todo+=("$p"); done
[ ${#todo[@]} -eq 0 ] && exit 0

if [ $newer -eq 0 ]; then
  make_apt "$dir/apt" "${system[@]}"
  for p in "${todo[@]}"; do
    work="$dir/src/.get-$p"
    rm -rf "$work"; mkdir -p "$work"
    (cd "$work" && apt-get -q source "$p" >&2)
    tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
    rm -rf "$dir/src/$p"
    mv "$tree" "$dir/src/$p"
    rm -rf "$work"
    touch "$dir/src/$p/.unpacked"
  done
  exit 0
fi

# --or-newer: the system's suites and Debian's testing and unstable ones.
cat > "$tmp/newer.sources" <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
if ! make_apt "$dir/apt-newer" "${system[@]}" "$tmp/newer.sources"; then
  echo "fetch-sources: the package lists of $dir/apt-newer could not be fetched" >&2
  exit 1
fi

fail() { echo "fetch-sources: $*" >&2; exit 3; }

for p in "${todo[@]}"; do
  index=$(apt-cache showsrc --only-source "$p" 2>/dev/null || true)
  mapfile -t listed < <(awk '/^Version: /{print $2}' <<<"$index" | awk '!seen[$0]++')
  [ ${#listed[@]} -gt 0 ] || { echo "fetch-sources: no index lists $p" >&2; exit 1; }
  # Newest first, then the version the installed binary packages come from in front.
  versions=()
  for v in "${listed[@]}"; do
    i=${#versions[@]}
    versions+=("$v")
    while [ "$i" -gt 0 ] && dpkg --compare-versions "${versions[i-1]}" lt "$v"; do
      versions[i]=${versions[i-1]}; versions[i-1]=$v; i=$((i - 1))
    done
  done
  native=$(dpkg-query -W -f='${source:Package} ${source:Version}\n' 2>/dev/null |
           awk -v p="$p" '$1 == p && !n++ {print $2}')
  if [ -n "$native" ]; then
    ordered=("$native")
    for v in "${versions[@]}"; do [ "$v" = "$native" ] || ordered+=("$v"); done
    versions=("${ordered[@]}")
  fi
  missing=()
  done_version=
  for v in "${versions[@]}"; do
    # The stanza of this version and its Checksums-Sha256 lines: SUM SIZE NAME.
    stanza=$(awk -v v="$v" 'BEGIN{RS=""; FS="\n"} {for (i = 1; i <= NF; i++) if ($i == "Version: " v) {print; exit}}' <<<"$index")
    grep -qx 'Format: 3.0 (quilt)' <<<"$stanza" || { missing+=("$v: not a 3.0 (quilt) package"); continue; }
    mapfile -t sums < <(awk '/^Checksums-Sha256:/{on=1; next} /^[^ ]/{on=0} on && NF == 3 {print $1, $2, $3}' <<<"$stanza")
    work="$dir/src/.get-$p"
    rm -rf "$work"; mkdir -p "$work"
    # The .dsc may be the file that is not served: the sums come from the index instead.
    (cd "$work" && apt-get -q source --download-only "$p=$v") > "$work.log" 2>&1 || true
    if grep -qi 'hash sum mismatch' "$work.log"; then
      cat "$work.log" >&2; fail "$p $v: a download does not match the signed index"
    fi
    orig= deb= absent=
    for line in "${sums[@]}"; do
      read -r sum size name <<<"$line"
      case "$name" in
        *.dsc | *.asc) continue ;;
        *.orig.tar.*) orig=$name ;;
        *.debian.tar.*) deb=$name ;;
        *) fail "$p $v: $name is a kind of file this script does not unpack" ;;
      esac
      if [ ! -f "$work/$name" ]; then absent+=" $name"; continue; fi
      [ "$(stat -c %s "$work/$name")" = "$size" ] || fail "$p $v: $name has $(stat -c %s "$work/$name") bytes, the index says $size"
      [ "$(sha256sum "$work/$name" | cut -d' ' -f1)" = "$sum" ] || fail "$p $v: $name does not match its SHA-256 sum in the signed index"
    done
    if [ -n "$absent" ] || [ -z "$orig" ] || [ -z "$deb" ]; then
      why=$(grep -m1 -oE '\b[0-9]{3} +[A-Z][A-Za-z ]*[a-z]' "$work.log" | tr -s ' ' || true)
      missing+=("$v:${absent:- no upstream or debian tarball listed}${why:+ answered $why}")
      rm -rf "$work" "$work.log"
      continue
    fi
    mkdir "$work/x"
    tar -xf "$work/$orig" -C "$work/x" || fail "$p $v: $orig does not unpack"
    tops=("$work/x"/*)
    if [ ${#tops[@]} -eq 1 ] && [ -d "${tops[0]}" ]; then tree=${tops[0]}; else tree=$work/x; fi
    rm -rf "$tree/debian"
    tar -xf "$work/$deb" -C "$tree" || fail "$p $v: $deb does not unpack"
    if [ -f "$tree/debian/patches/series" ]; then
      while read -r patchname opts; do
        patchname=${patchname%%#*}
        [ -n "$patchname" ] || continue
        level=-p1
        case "${opts:-}" in -p*) level=${opts%% *} ;; esac
        patch "$level" -f -s --no-backup-if-mismatch -d "$tree" < "$tree/debian/patches/$patchname" ||
          fail "$p $v: debian/patches/$patchname does not apply"
      done < "$tree/debian/patches/series"
    fi
    rm -rf "$dir/src/$p"
    mv "$tree" "$dir/src/$p"
    rm -rf "$work" "$work.log"
    printf '%s\n' "$v" > "$dir/src/$p/.version"
    touch "$dir/src/$p/.unpacked"
    echo "fetch-sources: $p $v unpacked (sums checked against the signed index)" >&2
    done_version=$v
    break
  done
  if [ -z "$done_version" ]; then
    (IFS=';'; echo "fetch-sources: no version of $p is served (${missing[*]})" >&2)
    exit 1
  fi
done
