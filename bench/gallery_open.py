"""Opens a gallery in headless Chromium and scrolls it from top to bottom, timing both.

  /usr/bin/python3 bench/gallery_open.py SITE/index.html [OPEN_BOUND_S] [STEP_BOUND_MS]

Prints the time to open (navigation to the first screenful's images loaded), each scroll
step's time (the scroll, the rows drawn and two frames painted) as median and worst, and the
long tasks (over 50 ms) seen while scrolling; exits 1 when a bound is passed."""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import devtools  # noqa: E402

WAIT_IMAGES = """Promise.all([...document.querySelectorAll('#view img')].map(i =>
    i.complete ? i : new Promise(r => { i.onload = i.onerror = () => r(i); })))
    .then(all => all.filter(i => i.naturalWidth > 0).length)"""

STEP = """(async y => {
  const grid = document.getElementById('grid');
  const t0 = performance.now();
  grid.scrollTop = y;
  await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  return performance.now() - t0;
})"""


def main():
    page = sys.argv[1]
    open_bound = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    step_bound = float(sys.argv[3]) if len(sys.argv) > 3 else 100.0
    with devtools.Browser(1400, 1000) as b:
        start = time.monotonic()
        b.open(page)
        loaded = b.eval(WAIT_IMAGES)
        opened = time.monotonic() - start
        tiles = b.eval("window.zxpixGallery.shown()")
        height = b.eval("document.getElementById('spacer').offsetHeight")
        b.eval("""window.longTasks = 0; new PerformanceObserver(l => {
            window.longTasks += l.getEntries().length; }).observe({entryTypes: ['longtask']})""")
        # Jumps across the whole page and small steps, as a scroll bar and a wheel make them.
        positions = [height * k // 200 for k in range(201)] + list(range(0, 300 * 40, 40))
        steps = [b.eval(STEP + "(%d)" % y) for y in positions]
        long_tasks = b.eval("window.longTasks")
        last = b.eval(WAIT_IMAGES)
        # The filter's first use reads every name once; a later one only matches them.
        filtering = [b.eval("""(q => { const f = document.getElementById('filter'); f.value = q;
            const t0 = performance.now(); window.zxpixGallery.layout();
            return performance.now() - t0; })(%r)""" % q) for q in ("1", "12", "")]
    worst = max(steps)
    print("tiles %d, page %d px high; open %.2f s (%d images in sight loaded); scroll steps %d: "
          "median %.1f ms, worst %.1f ms; long tasks while scrolling %d; %d images loaded at the "
          "last step; filter %s ms" % (tiles, height, opened, loaded, len(steps),
                                      statistics.median(steps), worst, long_tasks, last,
                                      "/".join("%.0f" % t for t in filtering)))
    if opened > open_bound or worst > step_bound:
        print("over the bound: open %.1f s, step %.0f ms" % (open_bound, step_bound))
        sys.exit(1)


if __name__ == "__main__":
    main()
