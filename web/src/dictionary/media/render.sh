#!/bin/sh
# Renders the snippet demonstration (a spoken phrase expanding into saved text inside a message) as
# H.264 in MP4 (the web view's GStreamer decodes it with gstreamer1.0-libav, Chromium on its own),
# and its still as WebP. Run from this folder; needs ffmpeg with libx264, libwebp and drawtext.
set -eu
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
BOLD=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
T="fontfile=$FONT:fontsize=22:fontcolor=0x2b2b2b"
FILTER="drawbox=x=30:y=40:w=420:h=140:color=0xffffff:t=fill,\
drawtext=fontfile=$BOLD:fontsize=16:fontcolor=0x8a8a8a:x=50:y=56:text='Message',\
drawtext=$T:x=50:y=90:text='Thanks for the call,',\
drawtext=$T:x=50:y=126:text='“first name”':enable='lt(t,1.6)',\
drawtext=$T:x=50:y=126:text='Dana':fontcolor=0xb4531f:enable='gte(t,1.8)',\
drawtext=fontfile=$FONT:fontsize=14:fontcolor=0x8a8a8a:x=50:y=196:text='You say “first name”  →  your snippet is inserted'"
ffmpeg -y -v error -f lavfi -i "color=c=0xf1ece4:s=480x220:r=15:d=4" -vf "$FILTER" \
  -c:v libx264 -profile:v main -preset veryslow -crf 34 -tune animation -pix_fmt yuv420p -an -movflags +faststart \
  snippets-transformation.mp4
ffmpeg -y -v error -ss 2.5 -i snippets-transformation.mp4 -frames:v 1 -c:v libwebp -quality 70 snippets-transformation.webp
