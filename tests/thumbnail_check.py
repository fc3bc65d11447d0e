"""What the thumbnail tests share: a thumbnail compared with the PNG it must equal."""
import os

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402


def rgb_rows(pixbuf):
    """The pixbuf's pixels as RGB rows, whatever its channels and row padding."""
    width, height = pixbuf.get_width(), pixbuf.get_height()
    channels, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    rows = []
    for y in range(height):
        row = data[y * stride : y * stride + width * channels]
        rows.append(bytes(b for i, b in enumerate(row) if i % channels < 3))
    return rows


def check_thumbnail(pixbuf, expected_dir, want, size_name, name, mime, findings):
    """Adds a finding unless `pixbuf` equals EXPECTED_DIR/WANT-SIZE_NAME.png pixel for pixel."""
    reference = GdkPixbuf.Pixbuf.new_from_file(os.path.join(expected_dir, f"{want}-{size_name}.png"))
    got = (pixbuf.get_width(), pixbuf.get_height())
    wanted = (reference.get_width(), reference.get_height())
    if got != wanted:
        findings.append(f"{name}: {size_name} thumbnail is {got}, not {wanted}")
    elif rgb_rows(pixbuf) != rgb_rows(reference):
        findings.append(f"{name}: {size_name} thumbnail differs from {want}")
    else:
        print(f"{name} ({mime}): {size_name} thumbnail {got[0]}x{got[1]} as expected")
