#!/usr/bin/env bash
# Builds the Cockpit page (cockpit/) into a directory, the content of
# /usr/share/cockpit/kavro/: manifest.json, index.html and the bundle.
#   scripts/cockpit.sh build OUT_DIR    npm ci when needed, then esbuild
#   scripts/cockpit.sh deps             npm ci when needed (for lint and tests)
#   scripts/cockpit.sh deb KAVROCTL_DEB OUT_DIR
#                                       cockpit-kavro_<version>_all.deb, of the
#                                       version and maintainer of that kavroctl
#                                       package (scripts/package.sh runs it)
# The packages come from the npm registry at the versions package-lock.json
# names; `npm ci` runs again only when the lock file changed since the last.
set -euo pipefail
cd "$(dirname "$0")/../cockpit"
command -v npm >/dev/null || {
  echo "cockpit.sh: npm not found; scripts/setup.sh test installs it" >&2
  exit 1
}

deps() {
  # The lock file's hash, kept beside the tree npm ci made from it.
  local stamp=node_modules/.kavro-lock.sha256
  if ! sha256sum --check --status "$stamp" 2>/dev/null; then
    npm ci --no-audit --no-fund >&2
    sha256sum package-lock.json >"$stamp"
  fi
}

# The package: /usr/share/cockpit/kavro/ and what Debian asks of every
# package (copyright, changelog), depending on the bridge and kavroctl.
deb() {
  local client=$1 out=$2 version maintainer date stage
  version=$(dpkg-deb -f "$client" Version)
  maintainer=$(dpkg-deb -f "$client" Maintainer)
  date=$(git log -1 --format=%aD 2>/dev/null || echo "Thu, 01 Jan 2026 00:00:00 +0000")
  stage=$(mktemp -d)
  trap 'rm -rf "$stage"' RETURN
  deps
  node build.mjs "$stage/usr/share/cockpit/kavro" >&2
  mkdir -p "$stage/DEBIAN" "$stage/usr/share/doc/cockpit-kavro" "$stage/usr/share/lintian/overrides"
  cp ../packaging/copyright "$stage/usr/share/doc/cockpit-kavro/copyright"
  cp ../packaging/cockpit-kavro/lintian-overrides "$stage/usr/share/lintian/overrides/cockpit-kavro"
  sed -e "s/@PACKAGE@/cockpit-kavro/" -e "s/@VERSION@/$version/" -e "s/@MAINTAINER@/$maintainer/" \
    -e "s/@DATE@/$date/" ../packaging/changelog.in | gzip -9n >"$stage/usr/share/doc/cockpit-kavro/changelog.Debian.gz"
  cat >"$stage/DEBIAN/control" <<CONTROL
Package: cockpit-kavro
Version: $version
Architecture: all
Maintainer: $maintainer
Depends: cockpit-bridge, kavroctl
Section: admin
Priority: optional
Installed-Size: $(du -sk "$stage/usr" | cut -f1)
Description: Cockpit page for the kavro GPU-accelerated software RAID
 Shows the drive groups, physical drives and events of the RAID in Cockpit's
 web console and runs its actions through kavroctl, as root, after a dialog
 that says what will happen.
CONTROL
  chmod -R u=rwX,go=rX "$stage"
  mkdir -p "$out"
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/cockpit-kavro_${version}_all.deb" >/dev/null
}

case "${1:-}" in
  deps) deps ;;
  build)
    [ $# -eq 2 ] || { echo "usage: $0 build OUT_DIR" >&2; exit 2; }
    deps
    node build.mjs "$2"
    ;;
  deb)
    [ $# -eq 3 ] || { echo "usage: $0 deb KAVROCTL_DEB OUT_DIR" >&2; exit 2; }
    deb "$(realpath "$2")" "$(realpath -m "$3")"
    ;;
  *) echo "usage: $0 build OUT_DIR | deps | deb KAVROCTL_DEB OUT_DIR" >&2; exit 2 ;;
esac
