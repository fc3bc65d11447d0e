"""zxpix-convert --gallery opened in headless Chromium: the tiles, groups, duplicates, filter,
large view and keys, and the list of what was not converted."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

CONVERT = None


def screen(seed, flash=False):
    """6912 bytes: pixels of a pattern of the seed, one colour of attribute, flashing if asked."""
    pixels = bytes((seed * 37 + i * (seed + 1)) & 0xFF for i in range(6144))
    attribute = (0x80 if flash else 0) | (seed % 7 + 1) << 3 | 0
    return pixels + bytes([attribute]) * 768


def tap_block(data, flag=0xFF):
    body = bytes([flag]) + data
    checksum = 0
    for b in body:
        checksum ^= b
    body += bytes([checksum])
    return struct.pack("<H", len(body)) + body


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class GalleryInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="zxpix-gallery-")
        c = os.path.join(cls.dir, "coll")
        write(os.path.join(c, "a", "one.scr"), screen(1))
        write(os.path.join(c, "a", "two.scr"), screen(2))
        # Block 2 a screen of its own, block 3 the same as a/one.scr.
        write(os.path.join(c, "b", "game.tap"),
              tap_block(b"\x03" + b"loader    " + bytes(8), flag=0) + tap_block(screen(3)) +
              tap_block(screen(1)))
        write(os.path.join(c, "b", "none.tap"), tap_block(b"\x00" * 20))
        write(os.path.join(c, "b", "empty.scr"), b"")
        write(os.path.join(c, "c", "flash.scr"), screen(4, flash=True))
        run = subprocess.run([CONVERT, "-r", "--animate", "-o", "out", "--gallery", "site", "coll"],
                             cwd=cls.dir, capture_output=True, text=True)
        cls.stderr = run.stderr
        cls.browser = devtools.Browser(1400, 1600)
        cls.browser.open(os.path.join(cls.dir, "site", "index.html"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def eval(self, js):
        return self.browser.eval(js)

    def wait_images(self):
        return self.eval("""Promise.all([...document.querySelectorAll('#view img')].map(i =>
            i.complete ? i : new Promise(r => { i.onload = i.onerror = () => r(i); })))
            .then(all => all.map(i => i.naturalWidth))""")

    def set_filter(self, text):
        self.eval("""(() => { const f = document.getElementById('filter'); f.value = %r;
            f.dispatchEvent(new Event('input')); })()""" % text)
        time.sleep(0.4)

    def test_every_picture_is_shown_and_loaded(self):
        self.set_filter("")
        widths = self.wait_images()
        # one, two, block 2, flash: block 3 is one.scr again.
        self.assertEqual(len(widths), 4, self.stderr)
        self.assertTrue(all(w > 0 for w in widths), widths)
        rendering = self.eval("getComputedStyle(document.querySelector('#view img')).imageRendering")
        self.assertEqual(rendering, "pixelated")
        # A 256x192 screen at a whole zoom in its 256x192 box.
        self.assertEqual(self.eval("document.querySelector('#view img').width"), 256)

    def test_groups_and_duplicates_are_as_made(self):
        self.set_filter("")
        heads = self.eval("[...document.querySelectorAll('.head')].map(h => h.textContent)")
        self.assertEqual(heads, ["coll/a \u2014 2", "coll/b/game.tap \u2014 1", "coll/c \u2014 1",
                                 "Not converted \u2014 2"])
        titles = self.eval("[...document.querySelectorAll('.tile')].map(t => t.title)")
        self.assertIn("coll/a/one.scr\ncoll/b/game.tap (block 3)", titles)
        subs = self.eval("[...document.querySelectorAll('.sub')].map(s => s.textContent)")
        self.assertEqual(sum("2 sources" in s for s in subs), 1, subs)
        self.assertEqual(sum("animated" in s for s in subs), 1, subs)

    def test_what_was_not_converted_is_listed_with_its_reason(self):
        self.set_filter("")
        problems = self.eval("[...document.querySelectorAll('.problem')].map(p => p.textContent)")
        self.assertEqual(sorted(problems), ["failed coll/b/empty.scr: empty file",
                                            "skipped coll/b/none.tap: no screen found"])

    def test_the_filter_keeps_matching_names(self):
        cases = [("two.scr", 1), ("game", 2), ("GAME.TAP (BLOCK 2)", 1), ("nothing such", 0)]
        for text, tiles in cases:
            self.set_filter(text)
            self.assertEqual(self.eval("document.querySelectorAll('.tile').length"), tiles, text)
        self.set_filter("")

    def test_the_large_view_and_its_keys(self):
        self.set_filter("")
        self.wait_images()
        box = self.eval("""(() => { const r = document.querySelector('.tile img')
            .getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()""")
        self.browser.click(*box)
        self.assertFalse(self.eval("document.getElementById('large').hidden"))
        caption = "document.getElementById('large-cap').textContent"
        self.assertIn("1 of 4", self.eval(caption))
        self.assertIn("coll/a/one.scr", self.eval(caption))
        steps = [("ArrowRight", "2 of 4"), ("ArrowRight", "3 of 4"), ("ArrowLeft", "2 of 4")]
        for key, shown in steps:
            self.browser.key(key)
            self.assertIn(shown, self.eval(caption), key)
        self.assertGreater(self.eval("""new Promise(r => { const i =
            document.getElementById('large-img'); i.complete ? r(i.naturalWidth) :
            i.onload = () => r(i.naturalWidth); })"""), 0)
        self.browser.key("Escape")
        self.assertTrue(self.eval("document.getElementById('large').hidden"))

    def test_the_grid_follows_the_large_view(self):
        # A window one row high: going to the last picture scrolls the grid to it.
        self.set_filter("")
        self.eval("document.getElementById('grid').style.flex = '0 0 300px'")
        self.eval("window.zxpixGallery.layout()")
        caps = "[...document.querySelectorAll('.cap')].map(c => c.textContent)"
        self.assertNotIn("flash.scr", self.eval(caps))
        self.eval("window.zxpixGallery.open(0)")
        for _ in range(3):
            self.browser.key("ArrowRight")
        self.browser.key("Escape")
        time.sleep(0.2)
        self.assertIn("flash.scr", self.eval(caps))
        self.eval("document.getElementById('grid').style.flex = ''")
        self.eval("window.zxpixGallery.layout()")


if __name__ == "__main__":
    CONVERT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
