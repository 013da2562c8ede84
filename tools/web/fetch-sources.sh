#!/usr/bin/env bash
# Unpacks the Debian source packages of the browser build's libraries into
# DIR/src/<package>, through an apt configuration of its own under DIR/apt
# (its own deb-src list and state), so the system's package lists stay as
# they are. Packages already unpacked are kept.
set -euo pipefail
dir=$(realpath -m "$1"); shift
apt="$dir/apt"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/etc/preferences.d" "$dir/src"
touch "$apt/status"
# The system's deb lines, turned into deb-src lines of the same archives.
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    case "$f" in
      *.sources) sed -e 's/^Types:.*deb.*/Types: deb-src/' "$f"; echo ;;
      *.list) grep -E '^deb ' "$f" | sed 's/^deb /deb-src /' ;;
    esac
  done
} > "$apt/sources.tmp"
if grep -q '^Types:' "$apt/sources.tmp"; then
  mv "$apt/sources.tmp" "$apt/etc/sources.sources"; list=sources.sources
else
  mv "$apt/sources.tmp" "$apt/etc/sources.list"; list=sources.list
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
todo=()
for p in "$@"; do [ -f "$dir/src/$p/.unpacked" ] || todo+=("$p"); done
[ ${#todo[@]} -eq 0 ] && exit 0
if [ ! -f "$apt/updated" ] || [ -n "$(find "$apt/updated" -mmin +1440)" ]; then
  apt-get -q update >&2
  touch "$apt/updated"
fi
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
