"""Writes the PNG image of one size from a .ico file whose images are PNGs.

usage: ico-image ICON SIZE OUT.png
"""
import struct
import sys

icon_path, size, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(icon_path, "rb") as f:
    icon = f.read()
_, _, count = struct.unpack_from("<HHH", icon, 0)
for i in range(count):
    width, height, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", icon, 6 + 16 * i)
    if (width or 256) == size and (height or 256) == size:
        with open(out_path, "wb") as out:
            out.write(icon[offset:offset + length])
        sys.exit(0)
sys.exit(f"ico-image: {icon_path} has no {size}-pixel image")
