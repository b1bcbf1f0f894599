#!/usr/bin/env bash
# Renders the PNG icons from their SVG drawings. The PNGs are committed, so a build
# needs no SVG renderer; run this after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/apt-install.sh librsvg2-bin
public=web/public
render() { rsvg-convert --width "$2" --height "$2" --output "$3" "$1"; }
render $public/branding/viewer-icon-v1.svg 192 $public/branding/192x192.png
render $public/branding/viewer-icon-v1.svg 512 $public/branding/512x512.png
render tools/branding/maskable-icon.svg 512 $public/branding/maskable/512x512.png
render $public/icon.svg 192 $public/icon-192.png
render $public/icon.svg 512 $public/icon-512.png
