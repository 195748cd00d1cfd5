#!/usr/bin/env bash
# piuparts, in a clean Debian root, either installs and purges the Debian
# package, or installs the previous package, upgrades it to this one and
# purges; it finds nothing left behind, removed or changed.
#
# The previous package is built here from git: the commit that made the
# package's present layout (the updater root's in /usr/bin, the service's
# static user, the product folder made by postinst), the first package a
# school may hold of this layout. Its version is set below this one's
# (VERSION~gitCOMMIT), so that the upgrade is one. It is built once, the
# program alone, and kept in CACHE_DIR with the root's tarball for later
# runs of this build tree; piuparts's apt finds it in a one-package
# repository bound into the root.
# Usage: piuparts.sh PACKAGE_DIR CACHE_DIR              install and purge
#        piuparts.sh PACKAGE_DIR CACHE_DIR SOURCE_DIR   upgrade and purge
set -uo pipefail
. "$(dirname "$0")/../support/outils.sh"
deb=$(ls "$1"/velorine-maj_*.deb 2>/dev/null | head -n 1)
cache=$2
source_dir=${3:-}
# The previous package's commit.
precedent=0f8c6e0c3751812550985faadae3068a5dd4c688

[ "$(id -u)" -eq 0 ] || saute "piuparts needs root"
command -v piuparts >/dev/null || saute "piuparts is not installed"
[ -n "$deb" ] || saute "no package was built (see the test paquet)"
proc_montable || saute "cannot mount /proc here, which piuparts needs"
if [ -n "$source_dir" ]; then
  for outil in git cmake cpack dpkg-scanpackages; do
    command -v "$outil" >/dev/null || saute "$outil is not installed (packages git, cmake, dpkg-dev)"
  done
  git -C "$source_dir" cat-file -e "$precedent^{commit}" 2>/dev/null \
    || saute "the clone holds no commit $precedent (a shallow clone?): no previous package to upgrade from"
fi

. /etc/os-release
suite=${VERSION_CODENAME:-bookworm}
miroir=${VELORINE_MIROIR_DEBIAN:-http://deb.debian.org/debian}
mkdir -p "$cache"
cache=$(realpath "$cache")
base="$cache/base-$suite.tgz"
if [ -s "$base" ]; then
  racine=(-b "$base")
else
  racine=(-s "$base")
fi
travail=$(mktemp -d)
trap 'rm -rf "$travail"' EXIT
debut=$(date +%s)

# The previous package, built once from the commit's tree: the program, its
# manual page and documents, as make package builds them.
version=$(dpkg-deb -f "$deb" Version)
depot="$cache/precedent-${precedent:0:12}"
if [ -z "$source_dir" ]; then
  epreuve=(--no-upgrade-test)
  attendu="PASS: Installation and purging test."
else
  epreuve=(--no-install-purge-test --bindmount "$depot" --extra-repo "deb [trusted=yes] file://$depot ./")
  attendu="PASS: Installation, upgrade and purging tests."
fi
if [ -n "$source_dir" ] && ! ls "$depot"/velorine-maj_*.deb >/dev/null 2>&1; then
  rm -rf "$depot"
  mkdir -p "$travail/source" "$depot"
  git -C "$source_dir" archive "$precedent" | tar -x -C "$travail/source"
  lanceur=()
  command -v ccache >/dev/null && lanceur=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # No debugging information: the package strips it anyway.
  if ! { cmake -S "$travail/source" -B "$travail/build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=MinSizeRel \
           "${lanceur[@]}" \
           -DCPACK_DEBIAN_PACKAGE_VERSION="$version~git${precedent:0:7}" &&
         cmake --build "$travail/build" -j2 --target velorine-maj-paquet pageman journalpaquet &&
         (cd "$travail/build" && cpack -B "$depot"); } >"$travail/construction.log" 2>&1; then
    tail -n 30 "$travail/construction.log"
    rm -rf "$depot"
    echo "FAIL: the previous package ($precedent) could not be built"
    exit 1
  fi
  rm -rf "$depot/_CPack_Packages"
  (cd "$depot" && dpkg-scanpackages --multiversion . /dev/null >Packages 2>/dev/null)
  echo "previous package built in $(($(date +%s) - debut)) s"
fi
if [ -n "$source_dir" ]; then
  ancien=$(ls "$depot"/velorine-maj_*.deb | head -n 1)
  dpkg --compare-versions "$(dpkg-deb -f "$ancien" Version)" lt "$version" \
    || { echo "FAIL: the previous package's version $(dpkg-deb -f "$ancien" Version) is not below $version"; exit 1; }
fi

journal="$travail/piuparts.log"
timeout 1200 piuparts -d "$suite" -m "$miroir" "${racine[@]}" "${epreuve[@]}" -l "$journal" "$deb" >/dev/null 2>&1
code=$?
if [ $code -ne 0 ]; then
  if grep -qi "could not resolve\|failed to fetch\|connection failed" "$journal"; then
    saute "the Debian archive $miroir cannot be reached"
  fi
  grep -E "ERROR|FAIL|disappeared|not removed|left" "$journal" | tail -n 40
  echo "FAIL: piuparts ($code)"
  rm -f "$base"
  exit 1
fi
grep -qF "$attendu" "$journal" || { grep -F "Can't test" "$journal"; echo "FAIL: piuparts did not say '$attendu'"; exit 1; }
echo "piuparts took $(($(date +%s) - debut)) s"
if [ -n "$source_dir" ]; then
  echo "OK: piuparts upgrades $(basename "$ancien") to $(basename "$deb") and purges it cleanly"
else
  echo "OK: piuparts installs and purges $(basename "$deb") cleanly"
fi
