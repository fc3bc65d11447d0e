#!/usr/bin/python3
"""Thumbnails through tumbler's D-Bus thumbnailer service, as Thunar asks for them.

  tumbler_thumbnails.py EXPECTED_DIR FILE:WANT ...

Run on a session bus of its own (dbus-run-session) with a fresh XDG_CACHE_HOME: the service is
started by the bus. WANT is "none" when tumbler must give no thumbnail, otherwise a name in
EXPECTED_DIR: NAME-normal.png and NAME-large.png are the PNGs that the thumbnails in the cache
must equal pixel for pixel in flavours normal and large. Each file is queued with its type as
the desktop sees it. Prints one line per finding and exits 1 if there is one; 77 when the
service cannot be reached.
"""
import hashlib
import os
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

from thumbnail_check import check_thumbnail  # noqa: E402

SERVICE = "org.freedesktop.thumbnails.Thumbnailer1"
PATH = "/org/freedesktop/thumbnails/Thumbnailer1"
# Only a stall ends a wait this long; tumbler answers a few files in well under a second.
STALL_MS = 120000



def queue(bus, uris, mimes, flavor):
    """Queues the files in one request; returns the URIs made and the errors per URI."""
    loop = GLib.MainLoop()
    state = {"handle": None, "ready": set(), "errors": {}, "finished": False}

    def on_signal(_conn, _sender, _path, _iface, name, params, _data):
        args = params.unpack()
        if args[0] != state["handle"]:
            return
        if name == "Ready":
            state["ready"].update(args[1])
        elif name == "Error":
            for uri in args[1]:
                state["errors"][uri] = args[3]
        elif name == "Finished":
            state["finished"] = True
            loop.quit()

    subscription = bus.signal_subscribe(
        None, SERVICE, None, PATH, None, Gio.DBusSignalFlags.NONE, on_signal, None
    )
    reply = bus.call_sync(
        SERVICE, PATH, SERVICE, "Queue",
        GLib.Variant("(asasssu)", (uris, mimes, flavor, "foreground", 0)),
        GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 30000, None,
    )
    state["handle"] = reply.unpack()[0]
    stall = GLib.timeout_add(STALL_MS, loop.quit)
    if not state["finished"]:
        loop.run()
    GLib.source_remove(stall)
    bus.signal_unsubscribe(subscription)
    if not state["finished"]:
        raise RuntimeError(f"tumbler never finished the {flavor} request")
    return state["ready"], state["errors"]


def main():
    expected_dir = sys.argv[1]
    cases = [arg.rsplit(":", 1) for arg in sys.argv[2:]]
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        flavors = bus.call_sync(
            SERVICE, PATH, SERVICE, "GetFlavors", None, GLib.VariantType("(as)"),
            Gio.DBusCallFlags.NONE, 30000, None,
        ).unpack()[0]
    except GLib.Error as e:
        print("Skipped: tumbler's thumbnailer service cannot be reached:", e.message)
        return 77
    cache = os.path.join(os.environ["XDG_CACHE_HOME"], "thumbnails")
    files = []
    for path, want in cases:
        gfile = Gio.File.new_for_path(path)
        info = gfile.query_info("standard::content-type", 0, None)
        files.append((path, want, gfile.get_uri(), info.get_content_type()))
    findings = []
    for flavor in ("normal", "large"):
        if flavor not in flavors:
            findings.append(f"tumbler has no {flavor} flavour: {flavors}")
            continue
        ready, errors = queue(bus, [f[2] for f in files], [f[3] for f in files], flavor)
        for path, want, uri, mime in files:
            name = os.path.basename(path)
            thumbnail = os.path.join(cache, flavor, hashlib.md5(uri.encode()).hexdigest() + ".png")
            made = os.path.exists(thumbnail)
            if want == "none":
                if made or uri in ready:
                    findings.append(f"{name} ({mime}) got a {flavor} thumbnail")
                else:
                    print(f"{name} ({mime}): no {flavor} thumbnail, as expected")
                continue
            if not made or uri not in ready:
                findings.append(f"{name} ({mime}): no {flavor} thumbnail: {errors.get(uri, 'not ready')}")
                continue
            pixbuf = GdkPixbuf.Pixbuf.new_from_file(thumbnail)
            check_thumbnail(pixbuf, expected_dir, want, flavor, name, mime, findings)
    for finding in findings:
        print("FAIL:", finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
