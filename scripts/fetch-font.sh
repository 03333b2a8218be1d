#!/usr/bin/env bash
# Fetches IBM Plex Sans Regular from its npm package, checks the package against the pinned checksum,
# turns the WOFF2 file into TrueType and leaves it, with its licence (SIL OFL 1.1), in resources/font/,
# where the build picks it up. The font is never committed. A second run with the font in place
# does nothing.
set -euo pipefail

package="@ibm/plex-sans"
version="1.1.0"
# npm's integrity value for that version's tarball.
integrity="sha512-WPgvO6Yfj2w5YbhyAr1tv95RUz4LRJlqN+CmYvBglabXteufP1D1E9BABMde+ZIKdRbFJDoKF5eQzfhpnbgZcQ=="
woff2_in_package="package/fonts/complete/woff2/IBMPlexSans-Regular.woff2"
licence_in_package="package/LICENSE.txt"

root=$(cd "$(dirname "$0")/.." && pwd)
dest="${PELORIN_FONT_DIR:-$root/resources/font}"
ttf="$dest/IBMPlexSans-Regular.ttf"
licence="$dest/OFL.txt"
stamp="$dest/.fetched-$version"

if [ -s "$ttf" ] && [ -s "$licence" ] && [ -f "$stamp" ]; then
    exit 0
fi

for tool in npm woff2_decompress base64 sha512sum tar; do
    command -v "$tool" >/dev/null || { echo "fetch-font: $tool is missing (run scripts/deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tarball=$(find "$work" -maxdepth 1 -name '*.tgz' | head -n 1)
[ -n "$tarball" ] || { echo "fetch-font: npm pack produced no tarball" >&2; exit 1; }

actual="sha512-$(sha512sum "$tarball" | cut -d' ' -f1 | xxd -r -p | base64 -w0)"
if [ "$actual" != "$integrity" ]; then
    echo "fetch-font: checksum mismatch for $package@$version" >&2
    echo "  expected $integrity" >&2
    echo "  got      $actual" >&2
    exit 1
fi

tar -xzf "$tarball" -C "$work" "$woff2_in_package" "$licence_in_package"
cp "$work/$woff2_in_package" "$work/font.woff2"
woff2_decompress "$work/font.woff2" >/dev/null
# A TrueType file starts with the version tag 0x00010000.
[ "$(head -c 4 "$work/font.ttf" | xxd -p)" = "00010000" ] || { echo "fetch-font: not a TrueType file" >&2; exit 1; }

mkdir -p "$dest"
cp "$work/font.ttf" "$ttf.tmp" && mv "$ttf.tmp" "$ttf"
cp "$work/$licence_in_package" "$licence"
rm -f "$dest"/.fetched-*
touch "$stamp"
echo "fetch-font: $package@$version -> $ttf"
