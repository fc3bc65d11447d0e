#include "convert/Gallery.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "output/Error.h"
#include "output/OutputFile.h"

namespace zxpix {
namespace {

constexpr std::string_view kIndexHtml = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>zxpix gallery</title>
<link rel="stylesheet" href="gallery.css">
</head>
<body>
<header>
<h1>zxpix gallery</h1>
<input id="filter" type="search" placeholder="Filter by name" autocomplete="off">
<span id="counts"></span>
</header>
<main id="grid"><div id="spacer"></div><div id="view"></div></main>
<div id="large" hidden><img id="large-img" alt=""><div id="large-cap"></div></div>
<script src="data.js"></script>
<script src="gallery.js"></script>
</body>
</html>
)";

constexpr std::string_view kGalleryCss = R"(html, body { margin: 0; height: 100%; }
body { display: flex; flex-direction: column; background: #202020; color: #e0e0e0;
  font: 13px/1.3 sans-serif; }
header { display: flex; gap: 16px; align-items: center; padding: 6px 12px; background: #000; }
h1 { font-size: 16px; margin: 0; }
#filter { width: 24em; }
#grid { flex: 1; overflow-y: auto; position: relative; }
#view { position: absolute; left: 0; top: 0; right: 0; }
.row { position: absolute; left: 8px; right: 8px; }
.head { font-weight: bold; padding-top: 10px; color: #ffff80; white-space: nowrap;
  overflow: hidden; text-overflow: ellipsis; border-bottom: 1px solid #505050; }
.tile { position: absolute; top: 4px; width: 264px; height: 248px; cursor: pointer; }
.pic { width: 256px; height: 192px; display: flex; align-items: center;
  justify-content: center; background: #101010; }
.tile img, #large img { image-rendering: pixelated; }
.cap, .sub { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; width: 256px; }
.sub { color: #a0a0a0; }
.problem { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.problem.failed b { color: #ff8080; }
.problem.skipped b { color: #c0c0c0; }
#large { position: fixed; inset: 0; background: rgba(0, 0, 0, 0.92); display: flex;
  flex-direction: column; align-items: center; justify-content: center; }
#large[hidden] { display: none; }
#large-cap { margin-top: 10px; max-width: 90vw; max-height: 22vh; overflow-y: auto;
  text-align: center; }
)";

// Only the rows in sight are in the document: each row's top is known from the layout, so a
// scroll finds the first one in sight by bisection and draws a screenful, whatever the count.
constexpr std::string_view kGalleryJs = R"((function () {
  'use strict';
  const D = window.ZXPIX_GALLERY;
  const TILE_W = 272, TILE_H = 256, HEAD_H = 34, PROBLEM_H = 20, BOX_W = 256, BOX_H = 192;
  const grid = document.getElementById('grid');
  const spacer = document.getElementById('spacer');
  const view = document.getElementById('view');
  const filter = document.getElementById('filter');
  const large = document.getElementById('large');
  const largeImg = document.getElementById('large-img');
  const largeCap = document.getElementById('large-cap');
  let rows = [], tops = [], shown = [], rowOf = [], drawn = '', current = -1, texts = null;

  function esc(s) {
    return String(s).replace(/[&<>"]/g, c => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
  }
  // A whole number of screen pixels per picture pixel, or a whole number of picture pixels per
  // screen pixel for a picture larger than the box: never a blur.
  function fit(w, h, bw, bh) {
    if (w <= bw && h <= bh) {
      const z = Math.max(1, Math.floor(Math.min(bw / w, bh / h)));
      return [w * z, h * z];
    }
    const d = Math.ceil(Math.max(w / bw, h / bh));
    return [Math.floor(w / d), Math.floor(h / d)];
  }
  function sources(t) {
    const s = t[6], out = [];
    for (let k = 0; k < s.length; k += 2) out.push([D.names[s[k]], s[k + 1]]);
    return out;
  }
  function label(source, where) { return where ? source + ' (' + where + ')' : source; }
  function textOf(i) {
    const t = D.tiles[i];
    return (D.groups[t[0]] + '\n' + sources(t).map(s => label(s[0], s[1])).join('\n')).toLowerCase();
  }
  function problemText(p) { return (D.names[p[1]] + '\n' + p[2] + '\n' + p[3]).toLowerCase(); }

  function layout() {
    const q = filter.value.trim().toLowerCase();
    if (q && !texts) texts = D.tiles.map((t, i) => textOf(i));
    const cols = Math.max(1, Math.floor((grid.clientWidth - 16) / TILE_W));
    rows = []; tops = []; shown = []; rowOf = [];
    let top = 0, group = -1, row = null, head = null;
    const push = (r, h) => { rows.push(r); tops.push(top); top += h; };
    for (let i = 0; i < D.tiles.length; ++i) {
      if (q && !texts[i].includes(q)) continue;
      const t = D.tiles[i];
      if (t[0] !== group) {
        group = t[0]; head = {kind: 'head', group: group, count: 0}; push(head, HEAD_H); row = null;
      }
      if (!row || row.items.length === cols) { row = {kind: 'tiles', items: []}; push(row, TILE_H); }
      rowOf.push(rows.length - 1); row.items.push(shown.length); shown.push(i); ++head.count;
    }
    const problems = D.problems.filter(p => !q || problemText(p).includes(q));
    if (problems.length) {
      push({kind: 'phead', count: problems.length}, HEAD_H);
      for (const p of problems) push({kind: 'problem', p: p}, PROBLEM_H);
    }
    tops.push(top);
    spacer.style.height = top + 'px';
    document.getElementById('counts').textContent =
        shown.length + ' of ' + D.tiles.length + ' pictures (' + D.written + ' images written), ' +
        D.skipped + ' skipped, ' + D.failed + ' failed';
    drawn = null;
    draw();
  }

  function rowHtml(r) {
    if (r.kind === 'head')
      return '<div class="head">' + esc(D.groups[r.group]) + ' \u2014 ' + r.count + '</div>';
    if (r.kind === 'phead')
      return '<div class="head">Not converted \u2014 ' + r.count + '</div>';
    if (r.kind === 'problem') {
      const p = r.p, failed = p[0] === 2;
      return '<div class="problem ' + (failed ? 'failed' : 'skipped') + '"><b>' +
          (failed ? 'failed' : 'skipped') + '</b> ' + esc(label(D.names[p[1]], p[2])) + ': ' +
          esc(p[3]) + '</div>';
    }
    let html = '';
    r.items.forEach((n, col) => {
      const t = D.tiles[shown[n]], s = sources(t), [w, h] = fit(t[2], t[3], BOX_W, BOX_H);
      const more = s.length > 1 ? ' \u00b7 ' + s.length + ' sources' : '';
      html += '<div class="tile" data-n="' + n + '" style="left:' + col * TILE_W + 'px" title="' +
          esc(s.map(x => label(x[0], x[1])).join('\n')) + '"><div class="pic"><img src="' + t[1] +
          '" width="' + w + '" height="' + h + '" alt=""></div><div class="cap">' +
          esc(s[0][1] || s[0][0].slice(s[0][0].lastIndexOf('/') + 1)) + '</div><div class="sub">' + esc(D.formats[t[4]]) + ' ' + t[2] + 'x' +
          t[3] + (t[5] ? ' animated' : '') + more + '</div></div>';
    });
    return html;
  }

  function draw() {
    const y = grid.scrollTop, bottom = y + grid.clientHeight;
    let lo = 0, hi = rows.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (tops[mid + 1] <= y) lo = mid + 1; else hi = mid;
    }
    let html = '';
    for (let r = lo; r < rows.length && tops[r] < bottom; ++r) {
      const h = tops[r + 1] - tops[r];
      html += '<div class="row" style="top:' + tops[r] + 'px;height:' + h + 'px">' + rowHtml(rows[r]) + '</div>';
    }
    if (html !== drawn) { view.innerHTML = html; drawn = html; }
  }

  function open(n) {
    if (n < 0 || n >= shown.length) return;
    current = n;
    const t = D.tiles[shown[n]];
    const [w, h] = fit(t[2], t[3], Math.max(64, innerWidth - 40), Math.max(48, Math.floor(innerHeight * 0.72)));
    largeImg.src = t[1]; largeImg.width = w; largeImg.height = h;
    largeCap.innerHTML = sources(t).map(s => esc(label(s[0], s[1]))).join('<br>') + '<br>' +
        esc(D.formats[t[4]]) + ' ' + t[2] + 'x' + t[3] + (t[5] ? ' animated' : '') +
        ' \u2014 ' + (n + 1) + ' of ' + shown.length;
    large.hidden = false;
    // The grid follows, so that closing the view shows where it was.
    const top = tops[rowOf[n]], bottom = tops[rowOf[n] + 1];
    if (top < grid.scrollTop || bottom > grid.scrollTop + grid.clientHeight)
      grid.scrollTop = Math.max(0, top - HEAD_H);
  }
  function close() { large.hidden = true; current = -1; }

  let pending = false;
  grid.addEventListener('scroll', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; draw(); });
  });
  let timer = 0;
  filter.addEventListener('input', () => { clearTimeout(timer); timer = setTimeout(layout, 120); });
  view.addEventListener('click', e => {
    const tile = e.target.closest('.tile');
    if (tile) open(Number(tile.dataset.n));
  });
  // The list of sources scrolls; a click anywhere else closes the view.
  large.addEventListener('click', e => { if (!largeCap.contains(e.target)) close(); });
  document.addEventListener('keydown', e => {
    if (current < 0) return;
    if (e.key === 'Escape') close();
    else if (e.key === 'ArrowRight' || e.key === 'ArrowDown') open(Math.min(current + 1, shown.length - 1));
    else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') open(Math.max(current - 1, 0));
    else return;
    e.preventDefault();
  });
  let width = grid.clientWidth;
  addEventListener('resize', () => { if (grid.clientWidth !== width) { width = grid.clientWidth; layout(); } else draw(); });
  window.zxpixGallery = {open: open, close: close, layout: layout, shown: () => shown.length,
                         current: () => current};
  layout();
})();
)";

// A JSON string of `text`; bytes that are not UTF-8 become U+FFFD.
void AppendJson(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        *out += '\\';
        *out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7F) {
        *out += "\\u00";
        *out += kHex[c >> 4];
        *out += kHex[c & 15];
      } else {
        *out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The length of a well-formed sequence from its lead byte, and the range of its second
    // byte (which rules out overlong forms, surrogates and code points past U+10FFFF).
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
      n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4)
      n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    bool ok = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      ok = k == 1 ? b >= lo && b <= hi : b >= 0x80 && b <= 0xBF;
    }
    if (ok) {
      out->append(text.substr(i, n));
      i += n;
    } else {
      *out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  *out += '"';
}

// `path` as a relative URL: each byte but the unreserved ones and '/' percent-encoded, so that
// any name the file system holds, UTF-8 or not, reaches the file.
std::string UrlOf(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string RelativeTo(const std::filesystem::path& dir, const std::string& path) {
  const std::filesystem::path p = std::filesystem::absolute(path).lexically_normal();
  return p.lexically_relative(dir).generic_string();
}

// Strings met more than once (sources, formats, groups) go to a table and are named by index.
class StringTable {
 public:
  std::size_t Of(const std::string& s) {
    const auto [it, fresh] = index_.try_emplace(s, list_.size());
    if (fresh) list_.push_back(&it->first);
    return it->second;
  }
  void AppendJson(std::string* out) const {
    *out += '[';
    for (std::size_t i = 0; i < list_.size(); ++i) {
      if (i) *out += ',';
      zxpix::AppendJson(*list_[i], out);
    }
    *out += ']';
  }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<const std::string*> list_;
};

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  AtomicFile file(path.string());
  file.Write(text.data(), text.size());
  file.Commit();
}

}  // namespace

GalleryPlace PlaceOf(const std::string& source, const std::string& origin) {
  if (origin.empty()) {
    const std::size_t slash = source.rfind('/');
    if (slash == std::string::npos) return {".", source};
    return {slash == 0 ? "/" : source.substr(0, slash), source.substr(slash + 1)};
  }
  // An archive's entries are "path, " before the place in them; a disk's own entries are
  // "entry 3, NAME", one place.
  std::size_t cut = origin.rfind(", ");
  if (cut != std::string::npos && origin.compare(0, 6, "entry ") == 0 && origin.find(", ") == cut)
    cut = std::string::npos;
  if (cut == std::string::npos) {
    // A picture entry of an archive: grouped by its folder there.
    const std::size_t slash = origin.rfind('/');
    if (slash == std::string::npos) return {source, origin};
    return {source + " \u203A " + origin.substr(0, slash), origin.substr(slash + 1)};
  }
  return {source + " \u203A " + origin.substr(0, cut), origin.substr(cut + 2)};
}

GalleryCounts WriteGallery(const std::vector<RunRecord>& records, const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw ConvertError(dir, "Cannot create folder " + dir, ec.message());
  const std::filesystem::path base = std::filesystem::absolute(dir).lexically_normal();

  StringTable names, formats, groups;
  // Each tile's text, and its index by pixels hash; grouped in the order groups first appear.
  struct Tile {
    std::size_t group;
    std::string head;     // group, image, size, format, animated
    std::string sources;  // name index, where, ...
  };
  std::vector<Tile> tiles;
  std::unordered_map<std::uint64_t, std::size_t> by_hash;
  std::string problems;
  std::size_t problem_count = 0, written = 0, skipped = 0, failed = 0;
  // A folder's way from the page is found once for all its images.
  std::unordered_map<std::string, std::string> folder_urls;
  const auto url_of = [&](const std::string& output) {
    const std::size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : output.substr(0, slash + 1);
    auto [it, fresh] = folder_urls.try_emplace(folder);
    if (fresh) {
      std::string way = RelativeTo(base, folder + ".");  // "../png/" or "."
      if (way.empty() || way.back() != '/') way += '/';
      it->second = UrlOf(way);
    }
    return it->second + UrlOf(output.substr(slash + 1));
  };
  for (const RunRecord& r : records) {
    const GalleryPlace place = PlaceOf(r.source, r.origin);
    if (r.outcome != RunOutcome::kConverted) {
      (r.outcome == RunOutcome::kFailed ? failed : skipped)++;
      problems += problem_count++ ? ",\n[" : "\n[";
      problems += r.outcome == RunOutcome::kFailed ? "2," : "1,";
      problems += std::to_string(names.Of(r.source));
      problems += ',';
      AppendJson(r.origin, &problems);
      problems += ',';
      AppendJson(r.reason, &problems);
      problems += ']';
      continue;
    }
    ++written;
    const auto [it, fresh] = by_hash.try_emplace(r.pixels_hash, tiles.size());
    if (fresh) {
      Tile t;
      t.group = groups.Of(place.group);
      t.head = std::to_string(t.group) + ",\"" + url_of(r.output) + "\"," +
               std::to_string(r.width) + ',' + std::to_string(r.height) + ',' +
               std::to_string(formats.Of(r.format)) + ',' + (r.animated ? '1' : '0');
      tiles.push_back(std::move(t));
    }
    std::string& s = tiles[it->second].sources;
    if (!s.empty()) s += ',';
    s += std::to_string(names.Of(r.source));
    s += ',';
    AppendJson(r.origin, &s);
  }
  // Tiles of a group together, in the order the run met them.
  std::vector<std::size_t> sorted;
  {
    std::vector<std::vector<std::size_t>> by_group;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      if (tiles[i].group >= by_group.size()) by_group.resize(tiles[i].group + 1);
      by_group[tiles[i].group].push_back(i);
    }
    for (const auto& g : by_group) sorted.insert(sorted.end(), g.begin(), g.end());
  }
  std::string data = "window.ZXPIX_GALLERY = {\n\"written\": " + std::to_string(written) +
                     ", \"skipped\": " + std::to_string(skipped) +
                     ", \"failed\": " + std::to_string(failed) + ",\n\"names\": ";
  names.AppendJson(&data);
  data += ",\n\"formats\": ";
  formats.AppendJson(&data);
  data += ",\n\"groups\": ";
  groups.AppendJson(&data);
  data += ",\n\"tiles\": [";
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const Tile& t = tiles[sorted[k]];
    data += k ? ",\n[" : "\n[";
    data += t.head;
    data += ",[";
    data += t.sources;
    data += "]]";
  }
  data += "],\n\"problems\": [";
  data += problems;
  data += "]};\n";

  WriteFile(base / "data.js", data);
  WriteFile(base / "gallery.css", kGalleryCss);
  WriteFile(base / "gallery.js", kGalleryJs);
  WriteFile(base / "index.html", kIndexHtml);
  return {tiles.size(), problem_count};
}

}  // namespace zxpix
