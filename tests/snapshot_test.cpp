// Snapshots built here to their formats' layouts, with a different screen in RAM banks 5 and 7,
// so that the screen handed out shows which bank it came from; and the snapshots that are
// refused, with their causes.
#include "sources/Snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "container_builders.h"
#include "test_util.h"

namespace zxpix::snapshot {
namespace {

namespace b = test::build;
using Bytes = std::vector<std::uint8_t>;
using Screen = std::array<std::uint8_t, kScreenBytes>;

Screen Noise(unsigned seed) {
  std::mt19937 random(seed);
  Screen s;
  for (std::uint8_t& byte : s) byte = static_cast<std::uint8_t>(random());
  return s;
}
const Screen kIn5 = Noise(5);
const Screen kIn7 = Noise(7);
const b::Banks kBanks(kIn5, kIn7);

// An .sp: "SP", the length and start of the memory, registers (left at zero), then `memory`.
Bytes Sp(unsigned start, const Bytes& memory, unsigned length) {
  Bytes s{'S', 'P'};
  b::Put16(s, length);
  b::Put16(s, start);
  s.resize(38, 0);
  b::Append(s, memory);
  return s;
}
Bytes Sp(unsigned start, const Bytes& memory) {
  return Sp(start, memory, static_cast<unsigned>(memory.size()));
}

// The memory of a 48K machine from 0x4000: banks 5, 2 and 0.
Bytes Ram48() {
  Bytes ram;
  for (int bank : {5, 2, 0}) b::Append(ram, kBanks.bank[bank]);
  return ram;
}

// `bytes` of memory from 0x4000 on, as a machine with that much would hold it.
Bytes RamFrom4000(std::size_t bytes) {
  Bytes ram = Ram48();
  ram.resize(bytes);
  return ram;
}

// The memory of a 48K machine from `start`: the ROM (here zeros) below 0x4000.
Bytes RamFrom(unsigned start, std::size_t bytes) {
  Bytes ram(0x4000 - std::min(start, 0x4000u), 0);
  b::Append(ram, Ram48());
  ram.erase(ram.begin(), ram.begin() + (start > 0x4000 ? start - 0x4000 : 0));
  ram.resize(bytes);
  return ram;
}

// A v2 .z80 of a 48K machine: pages 8, 4 and 5 hold banks 5, 2 and 0, each compressed unless
// `page_8` gives other contents for the first; `trailing` bytes follow the blocks.
Bytes Z80V2(std::size_t trailing, const Bytes* page_8 = nullptr) {
  Bytes h(30, 0);
  h[9] = 0x80;  // SP; PC 0 marks version 2 or 3
  Bytes extra(23, 0);
  extra[1] = 0x80;  // PC
  b::Put16(h, static_cast<unsigned>(extra.size()));
  b::Append(h, extra);
  for (auto [page, bank] : {std::pair{8, 5}, {4, 2}, {5, 0}}) {
    const Bytes data = b::Z80Compress(page == 8 && page_8 ? *page_8 : kBanks.bank[bank]);
    b::Put16(h, static_cast<unsigned>(data.size()));
    h.push_back(static_cast<std::uint8_t>(page));
    b::Append(h, data);
  }
  h.resize(h.size() + trailing, 0);
  return h;
}

Bytes Zlib(const Bytes& data) {
  uLongf packed_size = compressBound(data.size());
  Bytes packed(packed_size);
  compress2(packed.data(), &packed_size, data.data(), data.size(), 9);
  packed.resize(packed_size);
  return packed;
}

// An .szx block of `name` with `head` and then `data`.
struct SzxBlock {
  const char* name;
  Bytes head;
  Bytes data;
};

// A 48K .szx whose RAM page 5 holds `page_5`, zlib-compressed; `before` and `after` the pages.
Bytes Szx48(const Bytes& page_5, const std::vector<SzxBlock>& before = {},
            const std::vector<SzxBlock>& after = {}) {
  Bytes s = b::Text("ZXST");
  s.insert(s.end(), {1, 4, 1, 0});  // version 1.4, 48K, flags
  auto put = [&s](const SzxBlock& block) {
    Bytes body = block.head;
    b::Append(body, block.data);
    b::SzxChunk(s, block.name, body);
  };
  for (const SzxBlock& block : before) put(block);
  b::SzxChunk(s, "Z80R", Bytes(37, 0));
  for (int bank : {5, 2, 0}) {
    Bytes body;
    b::Put16(body, 1);  // compressed
    body.push_back(static_cast<std::uint8_t>(bank));
    b::Append(body, Zlib(bank == 5 ? page_5 : kBanks.bank[bank]));
    b::SzxChunk(s, "RAMP", body);
  }
  for (const SzxBlock& block : after) put(block);
  return s;
}

Bytes Sna128Twice(std::uint8_t port_7ffd) {
  // The bank paged in at 0xC000 is stored after the first 48K and again in its place among the
  // rest when it is bank 2 or 5: 147487 bytes.
  Bytes s = b::SnaHeader();
  const int paged = port_7ffd & 7;
  for (int bank : {5, 2, paged}) b::Append(s, kBanks.bank[bank]);
  b::Put16(s, 0x8000);
  s.push_back(port_7ffd);
  s.push_back(0);
  for (int bank = 0; bank < 8; ++bank)
    if (bank != 5 && bank != 2) b::Append(s, kBanks.bank[bank]);
  return s;
}

struct ScreenCase {
  const char* what;
  std::string name;
  Bytes bytes;
  const Screen* screen;
  int bank;
};

TEST(SnapshotScreen, GivesTheScreenOnDisplay) {
  const Screen first_6912 = [] {
    Screen s;
    const Bytes ram = Ram48();
    std::copy_n(ram.begin(), kScreenBytes, s.begin());
    return s;
  }();
  ASSERT_TRUE(first_6912 == kIn5);
  const std::vector<ScreenCase> cases = {
      {".sp of 48K", "game.sp", Sp(0x4000, RamFrom4000(49152)), &kIn5, 5},
      {".sp of 16K", "GAME.SP", Sp(0x4000, RamFrom4000(16384)), &kIn5, 5},
      {".sp of the screen alone", "s.sp", Sp(0x4000, RamFrom4000(kScreenBytes)), &kIn5, 5},
      {".sp from below the screen", "low.sp", Sp(0x3000, RamFrom(0x3000, 0x3000)), &kIn5, 5},
      {".sp with bytes after its memory", "long.sp",
       [] {
         Bytes s = Sp(0x4000, RamFrom4000(16384));
         s.resize(s.size() + 100, 0xAA);
         return s;
       }(),
       &kIn5, 5},
      {".sna 48K", "game.sna", b::Sna48(kBanks), &kIn5, 5},
      {".sna 128K, bank 7 on display", "game.SNA", b::Sna128(kBanks, 0x08 | 1), &kIn7, 7},
      {".sna 128K, bank 5 on display", "game.sna", b::Sna128(kBanks, 0x03), &kIn5, 5},
      {".sna 128K with bank 5 paged in", "game.sna", Sna128Twice(0x05), &kIn5, 5},
      {".sna 128K with bank 2 paged in, bank 7 on display", "game.sna", Sna128Twice(0x0A), &kIn7,
       7},
      {".z80 v1", "game.z80", b::Z80V1(kBanks, false), &kIn5, 5},
      {".z80 v1 compressed", "game.Z80", b::Z80V1(kBanks, true), &kIn5, 5},
      {".z80 v2 48K", "game.z80", Z80V2(0), &kIn5, 5},
      {".z80 v3 128K, bank 7 on display", "game.z80", b::Z80V3(kBanks, 0x08, true), &kIn7, 7},
      {".z80 v3 128K, bank 5 on display", "game.z80", b::Z80V3(kBanks, 0x10, false), &kIn5, 5},
      {".szx 128K", "game.szx", b::Szx128(kBanks, 0x08), &kIn7, 7},
      {".szx 48K", "game.szx", Szx48(kBanks.bank[5]), &kIn5, 5},
      {".szx by its signature", "game.bin", b::Szx128(kBanks, 0x00), &kIn5, 5},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen{};
    int bank = 0;
    try {
      bank = SnapshotScreen(c.name, c.bytes.data(), c.bytes.size(), &screen);
    } catch (const Error& e) {
      ADD_FAILURE() << "refused: " << e.what();
      continue;
    }
    EXPECT_EQ(bank, c.bank);
    EXPECT_TRUE(screen == *c.screen);
  }
}

struct RefusalCase {
  const char* what;
  std::string name;
  Bytes bytes;
  std::string cause;
};

TEST(SnapshotScreen, RefusesWithAPlainCause) {
  Bytes no_signature = Sp(0x4000, RamFrom4000(49152));
  no_signature[1] = 'Q';
  const Bytes sp48 = Sp(0x4000, RamFrom4000(49152));
  const Bytes short_page(5000, 0x42);
  const Bytes long_page(16385, 0x42);
  const std::vector<RefusalCase> cases = {
      {"empty", "game.sna", {}, "empty file"},
      {".sna of no snapshot's size", "game.sna", Bytes(40000, 0),
       "damaged snapshot: 40000 bytes, not the size of any snapshot"},
      {".sna a byte longer than 48K", "game.sna",
       [] {
         Bytes s = b::Sna48(kBanks);
         s.push_back(0);
         return s;
       }(),
       "damaged snapshot: 49180 bytes, not the size of any snapshot"},
      {".z80 shorter than its header", "game.z80", Bytes(3, 0),
       "damaged snapshot: 3 bytes, too short to hold a screen"},
      {".z80 v2 with one byte after its blocks", "game.z80", Z80V2(1),
       "damaged snapshot: ends inside the header of a memory block"},
      {".z80 v2 with two bytes after its blocks", "game.z80", Z80V2(2),
       "damaged snapshot: ends inside the header of a memory block"},
      {".z80 v2 with a block of less than 16K", "game.z80", Z80V2(0, &short_page),
       "damaged snapshot: memory block 8 does not hold 16384 bytes"},
      {".z80 v2 with a block of more than 16K", "game.z80", Z80V2(0, &long_page),
       "damaged snapshot: memory block 8 does not hold 16384 bytes"},
      {".z80 v3 that ends inside its second header", "game.z80",
       [] {
         Bytes h(30, 0);
         b::Put16(h, 54);
         h.resize(79, 0);
         return h;
       }(),
       "damaged snapshot: shorter than its header says"},
      {".szx with a compressed page of less than 16K", "game.szx", Szx48(short_page),
       "damaged snapshot: RAM page 5 does not hold 16384 bytes"},
      {".szx with a compressed page of more than 16K", "game.szx", Szx48(long_page),
       "damaged snapshot: RAM page 5 does not hold 16384 bytes"},
      {".zxs", "game.zxs", Bytes(1000, 0), "zx32 snapshots (.zxs) are not read"},
      {".sp shorter than its header", "game.sp", Bytes(20, 'S'),
       "damaged snapshot: 20 bytes, shorter than the 38-byte header of an .sp"},
      {".sp without its signature", "game.sp", no_signature, "damaged snapshot: no SP signature"},
      {".sp cut short", "game.sp", Bytes(sp48.begin(), sp48.begin() + 38 + 1000),
       "damaged snapshot: shorter than its header says: 1000 of 49152 bytes of memory"},
      {".sp of memory above the screen", "game.sp", Sp(0x8000, RamFrom(0x8000, 0x8000)),
       "damaged snapshot: its memory does not hold the screen"},
      {".sp that starts inside the screen", "game.sp", Sp(0x4100, RamFrom(0x4100, 0x4000)),
       "damaged snapshot: its memory does not hold the screen"},
      {".sp that ends a byte before the screen does", "game.sp",
       Sp(0x4000, RamFrom4000(kScreenBytes - 1)),
       "damaged snapshot: its memory does not hold the screen"},
      {".sp past 64K", "game.sp", Sp(0xC000, Bytes(0x4001, 0)),
       "damaged snapshot: its memory runs past address 65535"},
      // The library's reason, without the name of its function in front.
      {".snp too short", "game.snp", Bytes(100, 0),
       "damaged snapshot: not enough bytes for a .snp file"},
      {"a screen", "game.scr", Bytes(kScreenBytes, 0), "not a snapshot"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen{};
    try {
      SnapshotScreen(c.name, c.bytes.data(), c.bytes.size(), &screen);
      ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.cause);
    }
  }
}

// A 48K .z80 of version 1: the header, then `blocks` (each the packed memory and its end marker)
// one after another.
Bytes Z80V1Blocks(const std::vector<Bytes>& blocks) {
  Bytes z = b::Z80V1(kBanks, true);
  z.resize(30);
  for (const Bytes& block : blocks) {
    b::Append(z, block);
    z.insert(z.end(), {0x00, 0xED, 0xED, 0x00});
  }
  return z;
}

Bytes Repeated(const Bytes& piece, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) b::Append(out, piece);
  return out;
}

// Snapshots made to make the library allocate far more than a snapshot holds, or unpack them as
// gzip, bzip2 or zip files: each gives its screen when the screen is there to be read, and is
// otherwise refused with its cause; none costs more than its pages.
TEST(SnapshotScreen, HostileSnapshotsGiveTheirScreenOrACause) {
  // 64 MiB of zeros in 64 KB, in blocks that the library inflates whole.
  const Bytes bomb = b::DeflatedZeros(64);
  const Bytes page_5 = kBanks.bank[5];
  const Bytes ram48 = Ram48();
  Bytes noise_5 = page_5;
  std::reverse(noise_5.begin(), noise_5.end());
  Bytes page_5_stored{0, 0, 5};
  b::Append(page_5_stored, page_5);
  // A ROM of a 48K machine, here zeros.
  const Bytes rom = Zlib(Bytes(0x4000, 0));
  Bytes creator(32, 0);
  std::copy_n("A snapshot maker", 16, creator.begin());
  creator.insert(creator.end(), {1, 0, 2, 0});  // version 1.2
  const Bytes packed_ram48 = b::Z80Compress(ram48);
  // 255 bytes a run, and runs of no bytes: neither packs 48K into its length.
  const Bytes long_runs = Repeated({0xED, 0xED, 0xFF, 0x00}, 1 << 16);
  const Bytes empty_runs = test::Join({Repeated({0xED, 0xED, 0x00, 0x01}, 1 << 16), packed_ram48});
  Bytes snp = ram48;
  snp.resize(ram48.size() + 31, 0);
  Bytes sna = b::Sna48(kBanks);
  Bytes z80 = b::Z80V1(kBanks, true);
  Bytes szx_cut = Szx48(page_5, {}, {{"ROM\0", {1, 0, 0, 0x40, 0, 0}, bomb}});
  szx_cut.resize(szx_cut.size() - 1);
  Bytes szx_short = Szx48(page_5);
  szx_short.resize(szx_short.size() + 3, 0);
  Bytes v2_twice = Z80V2(0);
  b::Append(v2_twice,
            Bytes(v2_twice.end() - (3 + b::Z80Compress(kBanks.bank[0]).size()), v2_twice.end()));
  Bytes not_szx = Szx48(page_5);
  not_szx[3] = 'X';
  // The screen of an .snp is its first 6912 bytes.
  Screen snp_screen = kIn5;
  snp_screen[0] = 0x1F;
  snp_screen[1] = 0x8B;
  const struct Case {
    const char* what;
    std::string name;
    Bytes bytes;
    const Screen* screen;  // nullptr: refused with `cause`
    std::string cause;
  } cases[] = {
      {".szx with a ROM that inflates to 64 MiB", "g.szx",
       Szx48(page_5, {}, {{"ROM\0", {1, 0, 0, 0x40, 0, 0}, bomb}}), &kIn5},
      {".szx with a Multiface RAM that inflates to 64 MiB", "g.szx",
       Szx48(page_5, {{"MFCE", {1, 0x02}, bomb}}), &kIn5},
      {".szx with a Beta 128 ROM that inflates to 64 MiB", "g.szx",
       Szx48(page_5, {}, {{"B128", {34, 0, 0, 0, 1, 0, 0, 0, 0, 0}, bomb}}), &kIn5},
      {".szx with a DivIDE EPROM that inflates to 64 MiB", "g.szx",
       Szx48(page_5, {}, {{"DIDE", {4, 0, 0, 0}, bomb}}), &kIn5},
      {".szx with a DivMMC EPROM that inflates to 64 MiB", "g.szx",
       Szx48(page_5, {}, {{"DMMC", {4, 0, 0, 0}, bomb}}), &kIn5},
      {".szx as a snapshot maker writes it", "g.szx",
       Szx48(page_5, {{"CRTR", creator, {}}},
             {{"ROM\0", {1, 0, 0, 0x40, 0, 0}, rom},
              {"AY\0\0", Bytes(18, 0), {}},
              {"KEYB", Bytes(5, 0), {}}}),
       &kIn5},
      {".szx with page 5 stored twice, the last on display", "g.szx",
       Szx48(noise_5, {}, {{"RAMP", page_5_stored, {}}}), &kIn5},
      {".szx whose ROM block runs past its end", "g.szx", szx_cut, nullptr,
       "damaged snapshot: block ROM runs past the end of the file"},
      {".szx that ends inside a block's header", "g.szx", szx_short, nullptr,
       "damaged snapshot: ends inside the header of a block"},
      {".szx without its signature", "g.szx", not_szx, nullptr,
       "damaged snapshot: no ZXST signature"},
      {".szx whose page 5 is stored short", "g.szx",
       Szx48(page_5, {}, {{"RAMP", {0, 0, 5}, Bytes(100, 0)}}), nullptr,
       "damaged snapshot: RAM page 5 does not hold 16384 bytes"},
      {".z80 v1 with its memory stored again and again", "g.z80",
       Z80V1Blocks({packed_ram48, Repeated({0xED, 0xED, 0xFF, 0x00}, 1000), packed_ram48}), &kIn5},
      {".z80 v1 of runs that make 16 MiB", "g.z80", Z80V1Blocks({long_runs}), nullptr,
       "damaged snapshot: its memory does not hold 49152 bytes"},
      {".z80 v1 of runs of no bytes", "g.z80", Z80V1Blocks({empty_runs}), nullptr,
       "damaged snapshot: its memory does not hold 49152 bytes"},
      {".z80 v1 without an end marker", "g.z80",
       test::Join({Bytes(z80.begin(), z80.end() - 4), Bytes(1000, 0x11)}), nullptr,
       "damaged snapshot: its memory has no end marker"},
      {".z80 v2 with a page stored twice", "g.z80", v2_twice, nullptr,
       "damaged snapshot: memory block 5 is stored twice"},
      {".sna that starts like a bzip2 file", "g.sna",
       [&] {
         std::copy_n("BZh", 3, sna.begin());
         return sna;
       }(),
       &kIn5},
      {".z80 that starts like a zip file", "g.z80",
       [&] {
         std::copy_n("PK\x03\x04", 4, z80.begin());
         return z80;
       }(),
       &kIn5},
      {".snp that starts like a gzip file", "g.snp",
       [&] {
         snp[0] = 0x1F;
         snp[1] = 0x8B;
         return snp;
       }(),
       &snp_screen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen{};
    try {
      EXPECT_EQ(SnapshotScreen(c.name, c.bytes.data(), c.bytes.size(), &screen), 5);
      if (c.screen)
        EXPECT_TRUE(screen == *c.screen);
      else
        ADD_FAILURE() << "not refused";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.cause);
    }
  }
}

TEST(SnapshotScreen, TheLibraryPrintsNothing) {
  // stderr goes to a file while the library refuses snapshots, whose own error function would
  // write there.
  std::fflush(stderr);
  const int saved = dup(2);
  std::FILE* capture = std::tmpfile();
  ASSERT_NE(capture, nullptr);
  dup2(fileno(capture), 2);
  Screen screen{};
  for (const char* name : {"game.snp", "game.szx", "game.z80"}) {
    Bytes bad(100, 0xFF);
    if (std::string(name) == "game.szx") std::copy_n("ZXST", 4, bad.begin());
    EXPECT_THROW(SnapshotScreen(name, bad.data(), bad.size(), &screen), Error) << name;
  }
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fseek(capture, 0, SEEK_END);
  EXPECT_EQ(std::ftell(capture), 0);
  std::fclose(capture);
}

TEST(SnapshotScreen, EachThreadGetsItsOwnCause) {
  // The library's messages are kept per thread: threads that refuse different snapshots at the
  // same time each see their own.
  const Bytes snp(100, 0);
  const Bytes sna48 = b::Sna48(kBanks);
  std::vector<std::string> causes(4);
  std::vector<int> banks(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        Screen screen{};
        try {
          if (t % 2 == 0) {
            SnapshotScreen("x.snp", snp.data(), snp.size(), &screen);
          } else {
            banks[t] = SnapshotScreen("x.sna", sna48.data(), sna48.size(), &screen);
            if (screen != kIn5) causes[t] = "wrong screen";
          }
        } catch (const Error& e) {
          causes[t] = e.what();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(causes,
            (std::vector<std::string>{"damaged snapshot: not enough bytes for a .snp file", "",
                                      "damaged snapshot: not enough bytes for a .snp file", ""}));
  EXPECT_EQ(banks[1], 5);
  EXPECT_EQ(banks[3], 5);
}

TEST(IsSnapshot, BySignatureOrExtension) {
  const Bytes szx = {'Z', 'X', 'S', 'T', 1, 4, 1, 0};
  const Bytes other(64, 0);
  struct Case {
    std::string name;
    const Bytes* bytes;
    bool snapshot;
  };
  const std::vector<Case> cases = {
      {"a.sna", &other, true},  {"a.Z80", &other, true},      {"a.szx", &other, true},
      {"a.SP", &other, true},   {"a.snp", &other, true},      {"a.zxs", &other, true},
      {"a.bin", &szx, true},    {"a.scr", &other, false},     {"a.sna.gz", &other, false},
      {"sna", &other, false},   {"dir.sna/a", &other, false}, {"a.sp.tap", &other, false},
      {"a.spx", &other, false}, {"", &other, false},          {".sna", &other, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSnapshot(c.name, c.bytes->data(), c.bytes->size()), c.snapshot) << c.name;
  EXPECT_FALSE(IsSnapshot("a.bin", szx.data(), 3));
}

}  // namespace
}  // namespace zxpix::snapshot
