// Writes the inputs that tools/outputs.sh records the outputs of: a file of every picture
// format, the same formats again in bytes drawn from SEED, pictures made from the screens in
// SCREENS (zxpix-mkscreens' synthetic and scenes), and tapes, snapshots, disk images and
// archives holding them, laid out as the tests build them.
//   zxpix-mkinputs SCREENS OUT SEED
// OUT gets pictures/ (rows/, seeded/, made/), hwflash/, containers/, archives/ and tree/ (a nested
// folder of a few of each, for walks). The same screens and seed give the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "container_builders.h"
#include "picture_routes.h"
#include "tape_builders.h"

namespace {

namespace fs = std::filesystem;
namespace build = zxpix::test::build;
namespace routes = zxpix::test::routes;
using build::Bytes;
using build::Screen;
using zxpix::PictureFormat;

void Write(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Random(std::size_t size, std::mt19937& rng) {
  Bytes b(size);
  for (auto& byte : b) byte = static_cast<std::uint8_t>(rng());
  return b;
}

Bytes Of(const Screen& s) { return Bytes(s.begin(), s.end()); }

// Formats whose files are all picture bytes, so that random bytes of the size are one; the
// others (headers, text, border data) keep the rows' own files.
bool Headerless(PictureFormat f) {
  switch (f) {
    case PictureFormat::kMultiartist:
    case PictureFormat::kChr:
    case PictureFormat::kSca:
    case PictureFormat::kSpecscii:
    case PictureFormat::kSxg:
    case PictureFormat::kProfi:
    case PictureFormat::kTrefiBorder:
      return false;
    default:
      return true;
  }
}

// A text screen: colour controls, printable codes and block graphics, new lines, AT and TAB.
Bytes Specscii(std::mt19937& rng) {
  Bytes b;
  for (int line = 0; line < 20; ++line) {
    b.insert(b.end(),
             {16, static_cast<std::uint8_t>(rng() % 8), 17, static_cast<std::uint8_t>(rng() % 8)});
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(32 + rng() % 133));
    if (line % 5 == 4) b.insert(b.end(), {22, static_cast<std::uint8_t>(line), 3});
    b.push_back(13);
  }
  return b;
}

// A .sca of the screens in turn, frame k shown for 4 + k 50ths of a second.
Bytes Sca(const std::vector<Screen>& frames) {
  const auto n = static_cast<std::uint8_t>(frames.size());
  Bytes b = {'S', 'C', 'A', 1, 0, 1, 192, 0, 3, n, 0, 0, 14, 0};
  for (int k = 0; k < n; ++k) b.push_back(static_cast<std::uint8_t>(4 + k));
  for (const Screen& s : frames) build::Append(b, s);
  return b;
}

build::Pulses Loading(const Screen& s) {
  build::Pulses p;
  build::Encode(p, build::CodeHeader("screen", zxpix::kScreenBytes), build::kStandardTiming);
  build::Encode(p, build::TapeData(s), build::kStandardTiming);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zxpix-mkinputs SCREENS OUT SEED\n");
    return 2;
  }
  try {
    const fs::path screens_dir = argv[1], out = argv[2];
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    std::mt19937 rng(seed);

    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(screens_dir))
      if (e.path().extension() == ".scr") names.push_back(e.path());
    std::sort(names.begin(), names.end());
    std::vector<Screen> screens;
    for (const fs::path& p : names) {
      const Bytes b = Read(p);
      if (b.size() != zxpix::kScreenBytes) continue;
      Screen s;
      std::copy(b.begin(), b.end(), s.begin());
      screens.push_back(s);
    }
    if (screens.size() < 4)
      throw std::runtime_error("need 4 screens or more in " + screens_dir.string());
    const auto screen = [&](std::size_t i) { return screens[i % screens.size()]; };

    // Every format, as the route tests have them, and again from the seed where bytes will do.
    // The rows that the table had when the record began draw from the stream that everything
    // after them draws from too; rows added since draw from one of their own, so that a new row
    // adds its outputs to a record and changes no other.
    constexpr std::size_t kFirstRows = 52;
    std::mt19937 added_rng(~seed);
    std::vector<std::pair<std::string, Bytes>> some;
    const std::vector<routes::PictureRow> rows = routes::PictureRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const routes::PictureRow& row = rows[i];
      Write(out / "pictures" / "rows" / row.name, row.bytes);
      if (row.read_as.empty() && Headerless(row.format) && row.format != PictureFormat::kScreen)
        Write(out / "pictures" / "seeded" / row.name,
              Random(row.bytes.size(), i < kFirstRows ? rng : added_rng));
      if (some.size() < 6 && row.read_as.empty()) some.emplace_back(row.name, row.bytes);
    }
    Write(out / "hwflash" / "flash.scr", routes::PictureRows()[0].bytes);

    // Pictures made of the screens: plain, flashing, ULAplus, Timex, gigascreen pairs, .sca.
    for (std::size_t i = 0; i < screens.size(); ++i) {
      const Screen& s = screens[i];
      const Screen& other = screen(i + 1);
      const std::string n = std::to_string(i);
      Write(out / "pictures" / "made" / (n + ".scr"), Of(s));
      Screen flash = s;
      for (std::size_t a = zxpix::kPixelBytes; a < flash.size(); a += 1 + rng() % 5)
        flash[a] |= 0x80;
      Write(out / "pictures" / "made" / ("flash" + n + ".scr"), Of(flash));
      Bytes ula = Of(s);
      build::Append(ula, Random(64, rng));
      Write(out / "pictures" / "made" / ("ulaplus" + n + ".scr"), ula);
      Bytes hicolour(s.begin(), s.begin() + zxpix::kPixelBytes);
      build::Append(hicolour, Bytes(other.begin(), other.begin() + zxpix::kPixelBytes));
      Write(out / "pictures" / "made" / ("hicolour" + n + ".scr"), hicolour);
      Bytes hires = hicolour;
      hires.push_back(0x06);
      Write(out / "pictures" / "made" / ("hires" + n + ".scr"), hires);
      Bytes giga = Of(s);
      build::Append(giga, other);
      Write(out / "pictures" / "made" / ("giga" + n + ".img"), giga);
    }
    Write(out / "pictures" / "made" / "anim.sca", Sca({screen(0), screen(1), screen(2)}));
    Write(out / "pictures" / "made" / "text.C", Specscii(rng));
    Bytes shortened = Of(screen(1));
    shortened.resize(6000);
    Write(out / "pictures" / "made" / "short.scr", shortened);
    Bytes longer = Of(screen(2));
    build::Append(longer, Random(300, rng));
    Write(out / "pictures" / "made" / "long.scr", longer);
    Bytes plus3 = build::Plus3Header(zxpix::kScreenBytes);
    build::Append(plus3, screen(3));
    Write(out / "pictures" / "made" / "plus3.scr", plus3);

    // Containers: a loading screen, and two where the format holds more than one.
    const Screen& a = screen(0);
    const Screen& b = screen(1);
    const fs::path c = out / "containers";
    const Bytes header = build::CodeHeader("screen", zxpix::kScreenBytes);
    const Bytes tap = build::Tap({header, build::TapeData(a), header, build::TapeData(b)});
    Write(c / "two.tap", tap);
    Bytes tzx = build::TzxHeader();
    build::Append(tzx, build::TzxText("zxpix"));
    build::Append(tzx, build::TzxStandard(header));
    build::Append(tzx, build::TzxStandard(build::TapeData(a)));
    build::Append(tzx, build::TzxTurbo(build::TapeData(b)));
    build::Append(tzx, build::TzxPureData(build::TapeData(screen(2))));
    Write(c / "blocks.tzx", tzx);
    Bytes direct = build::TzxHeader();
    build::Append(direct, build::TzxCsw(Loading(b), 44100, true));
    Write(c / "recorded.tzx", direct);
    Bytes pzx = build::PzxHeader();
    build::Append(pzx, build::PzxData(header));
    build::Append(pzx, build::PzxData(build::TapeData(a)));
    build::Append(pzx, build::PzxPulses(Loading(b)));
    Write(c / "tape.pzx", pzx);
    build::Pulses worn = Loading(screen(2));
    build::Jitter(worn, 5, static_cast<std::uint32_t>(rng()));
    Write(c / "v1.csw", build::CswV1(worn, 44100));
    Write(c / "v2.csw", build::CswV2(Loading(a), 48000, true));
    const build::Banks banks(a, b);
    Write(c / "48.sna", build::Sna48(banks));
    Write(c / "128.sna", build::Sna128(banks, 0x08 | 3));  // the second screen shown
    Write(c / "v1.z80", build::Z80V1(banks, true));
    Write(c / "v3.z80", build::Z80V3(banks, 0, false));
    Write(c / "128.szx", build::Szx128(banks, 0x08));
    const std::vector<build::DiskFile> files = {{"first", 'C', zxpix::kScreenBytes, Of(a)},
                                                {"basic", 'B', 300, Random(300, rng)},
                                                {"second", 'C', zxpix::kScreenBytes, Of(b)}};
    Write(c / "disk.trd", build::Trd(files));
    Write(c / "disk.scl", build::Scl(files));
    Write(c / "none.tap", build::Tap({build::TapeData(0xFF, Random(200, rng))}));

    // Archives of some of the above, nested too.
    const fs::path z = out / "archives";
    std::vector<std::pair<std::string, Bytes>> mixed = some;
    mixed.emplace_back("Games/two.tap", tap);
    mixed.emplace_back("Games/Disks/disk.scl", build::Scl(files));
    mixed.emplace_back("screens/made.scr", Of(screen(3)));
    const Bytes zip = routes::ZipOf(mixed);
    Write(z / "mixed.zip", zip);
    Write(
        z / "stored.zip",
        build::Zip({{"a.scr", Of(a)}, {"b/c.img", Read(out / "pictures" / "made" / "giga0.img")}}));
    std::vector<build::TarMember> members;
    for (const auto& [name, data] : mixed) members.push_back({name, data});
    const Bytes tar = build::Tar(members);
    Write(z / "tarred.tar", tar);
    Write(z / "gzipped.tar.gz", build::Gzip(tar));
    Write(z / "nested.zip",
          routes::ZipOf({{"inner/mixed.zip", zip},
                         {"inner.tar.gz",
                          build::Gzip(build::Tar({{"deep/s.scr", Of(b)}, {"deep/x.tzx", tzx}}))},
                         {"top.scr", Of(a)}}));
    Write(z / "one.scr.gz", build::Gzip(Of(screen(2))));
    // Names in a code page, unmarked: "Игра.scr" and "Карта.scr" in cp866, for --archive-charset.
    Write(z / "cp866.zip", build::ZipFiles({{"\x88\xa3\xe0\xa0.scr", Of(screen(3))},
                                            {"\x8a\xa0\xe0\xe2\xa0.scr", Of(a)}}));

    // A tree for walks: a few of each kind at three depths.
    const fs::path t = out / "tree";
    Write(t / "top.scr", Of(a));
    Write(t / "Pictures" / "art.mg4", routes::MultiartistFile(4));
    Write(t / "Pictures" / "anim.sca", Read(out / "pictures" / "made" / "anim.sca"));
    Write(t / "Pictures" / "Giga" / "pair.img", Read(out / "pictures" / "made" / "giga1.img"));
    Write(t / "Tapes" / "two.tap", tap);
    Write(t / "Tapes" / "Old" / "v1.csw", Read(c / "v1.csw"));
    Write(t / "Snaps" / "128.szx", Read(c / "128.szx"));
    Write(t / "Disks" / "disk.trd", Read(c / "disk.trd"));
    Write(t / "Archives" / "mixed.zip", zip);
    Write(t / "Archives" / "bad.zip", Bytes(zip.begin(), zip.begin() + zip.size() / 2));
    Write(t / "empty.scr", {});
    Write(t / "notes.txt", build::Text("not a picture\n"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zxpix-mkinputs: %s\n", e.what());
    return 1;
  }
  return 0;
}
