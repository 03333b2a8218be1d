#!/usr/bin/env bash
# Installs what the build and the tests need, on Debian 12 as root; only what is missing, so a
# second run costs a few milliseconds.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config ccache xxd
    juce-modules-source libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxext-dev libpng-dev libjpeg-dev zlib1g-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    liboscpack-dev liblo-dev liblo-tools tshark
    iproute2 util-linux
    xvfb xauth xdotool x11-utils imagemagick
    woff2
    clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

# npm may come with a Node.js that was not installed from Debian; take Debian's only when there is none.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # tshark asks whether ordinary users may capture; they may not.
    echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

here=$(cd "$(dirname "$0")" && pwd)
if [ -x "$here/fetch-font.sh" ]; then
    "$here/fetch-font.sh"
fi
