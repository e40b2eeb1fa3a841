#!/usr/bin/env bash
# Installs the Debian packages the project needs when they are missing
# (as root), or names them and fails (as another user). Sourced by run.sh and test.sh.

VELMOR_PACKAGES="cmake make g++ binutils pkg-config libfreetype-dev nettle-dev libgtest-dev libbenchmark-dev
fonts-liberation2 fonts-dejavu-core zlib1g-dev libtiff-dev python3 poppler-data"

velmor_install_deps() {
    local missing=()
    local pkg
    for pkg in $VELMOR_PACKAGES "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
}
