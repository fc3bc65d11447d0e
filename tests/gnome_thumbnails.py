#!/usr/bin/python3
"""Thumbnails through GNOME's own thumbnail factory, as Nautilus makes them.

  gnome_thumbnails.py EXPECTED_DIR FILE:WANT ...

WANT is "none" when the factory must give no thumbnail, otherwise a name in EXPECTED_DIR:
NAME-normal.png and NAME-large.png are the PNGs that the thumbnail must equal pixel for pixel
at sizes normal (128) and large (256). Each file is looked up by its type as the desktop sees
it, thumbnailed, and saved into the cache (or marked failed). Prints one line per finding and
exits 1 if there is one.
"""
import os
import sys

import gi

gi.require_version("GnomeDesktop", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib, GnomeDesktop  # noqa: E402

SIZES = {
    "normal": GnomeDesktop.DesktopThumbnailSize.NORMAL,
    "large": GnomeDesktop.DesktopThumbnailSize.LARGE,
}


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


def main():
    expected_dir = sys.argv[1]
    findings = []
    for size_name, size in SIZES.items():
        factory = GnomeDesktop.DesktopThumbnailFactory.new(size)
        for arg in sys.argv[2:]:
            path, want = arg.rsplit(":", 1)
            name = os.path.basename(path)
            gfile = Gio.File.new_for_path(path)
            info = gfile.query_info("standard::content-type,time::modified", 0, None)
            mime = info.get_content_type()
            mtime = info.get_attribute_uint64("time::modified")
            uri = gfile.get_uri()
            pixbuf = None
            error = "the factory has no thumbnailer for " + mime
            if factory.can_thumbnail(uri, mime, mtime):
                try:
                    pixbuf = factory.generate_thumbnail(uri, mime, None)
                except GLib.Error as e:
                    error = e.message
            if want == "none":
                if pixbuf is not None:
                    findings.append(f"{name} ({mime}) got a {size_name} thumbnail")
                else:
                    factory.create_failed_thumbnail(uri, mtime, None)
                continue
            if pixbuf is None:
                findings.append(f"{name} ({mime}): no {size_name} thumbnail: {error}")
                continue
            factory.save_thumbnail(pixbuf, uri, mtime, None)
            if factory.lookup(uri, mtime) is None:
                findings.append(f"{name}: the {size_name} thumbnail is not in the cache")
            reference = GdkPixbuf.Pixbuf.new_from_file(
                os.path.join(expected_dir, f"{want}-{size_name}.png")
            )
            got = (pixbuf.get_width(), pixbuf.get_height())
            wanted = (reference.get_width(), reference.get_height())
            if got != wanted:
                findings.append(f"{name}: {size_name} thumbnail is {got}, not {wanted}")
            elif rgb_rows(pixbuf) != rgb_rows(reference):
                findings.append(f"{name}: {size_name} thumbnail differs from {want}")
            else:
                print(f"{name} ({mime}): {size_name} thumbnail {got[0]}x{got[1]} as expected")
    for finding in findings:
        print("FAIL:", finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
