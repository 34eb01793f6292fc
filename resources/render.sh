#!/bin/sh
# Re-renders every PNG in this folder from its SVG source. Safe to run any
# number of times: the output depends only on the SVGs and the installed fonts.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -eu

cd "$(dirname "$0")"

for tool in rsvg-convert convert; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "render.sh: $tool not found (apt-get install librsvg2-bin imagemagick)" >&2
        exit 1
    }
done

# svg, width, height, png
render() {
    rsvg-convert --width "$2" --height "$3" --output "$4" "$1"
}

# The 16-pixel icon has its own drawing: the big one turns to mush at that size.
render icon.svg 256 256 icon.png
render icon.svg 32 32 icon-32.png
# The remaining sizes of the desktop's icon theme (installed as hicolor icons).
for size in 48 64 128; do
    render icon.svg "$size" "$size" "icon-$size.png"
done
render icon-16.svg 16 16 icon-16.png

# Glyphs are drawn on a 16-unit grid; the @2x copies are what Qt picks on
# high-density screens.
for glyph in ok cancel open about; do
    render "glyph-$glyph.svg" 16 16 "glyph-$glyph.png"
    render "glyph-$glyph.svg" 32 32 "glyph-$glyph@2x.png"
done

# Banners are 256-colour palette pictures. Date chunks are left out so an
# unchanged SVG gives a byte-identical PNG.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for banner in glim tarn; do
    render "banner-$banner.svg" 200 50 "$tmp/banner-$banner.png"
    convert "$tmp/banner-$banner.png" -strip -colors 256 \
        -define png:exclude-chunks=date,time "PNG8:banner-$banner.png"
done

render badge.svg 88 32 badge.png

# The Windows program's icon: every size in one file.
convert icon-16.png icon-32.png icon-48.png icon.png icon.ico
