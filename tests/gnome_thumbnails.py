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
from gi.repository import Gio, GLib, GnomeDesktop  # noqa: E402

from thumbnail_check import check_thumbnail  # noqa: E402

SIZES = {
    "normal": GnomeDesktop.DesktopThumbnailSize.NORMAL,
    "large": GnomeDesktop.DesktopThumbnailSize.LARGE,
}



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
            check_thumbnail(pixbuf, expected_dir, want, size_name, name, mime, findings)
    for finding in findings:
        print("FAIL:", finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
