// Archives and compressed files read through the libarchive that the reader loads itself: zips
// written here byte by byte, the other kinds with libarchive's own writer, and every entry
// checked against what went in.
#include "sources/Archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container_builders.h"
#include "sources/Limits.h"
#include "test_util.h"

namespace zxpix::archive {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes that do not compress, so that a cut in a compressed stream falls where it is made.
Bytes Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes b(size);
  for (std::uint8_t& byte : b) byte = static_cast<std::uint8_t>(random());
  return b;
}

const Bytes kScreen1 = Noise(6912, 1);
const Bytes kScreen2 = Noise(6912, 2);
const Bytes kScreen3 = Bytes(6912, 0x38);  // a plain one, which deflates to almost nothing
const Bytes kReadme = Text("three screens\n");
const Bytes kBlank(6912, 0);
const Bytes kNothing;
constexpr std::uint64_t kPastCap = kMaxEntryBytes + 1;
// "Ünïcödé/Экран.SCR" in UTF-8.
const std::string kUnicodeName =
    "\xC3\x9Cn\xC3\xAF"
    "c\xC3\xB6"
    "d\xC3\xA9/\xD0\xAD\xD0\xBA\xD1\x80\xD0\xB0\xD0\xBD.SCR";

void Put16(Bytes& b, std::uint64_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint64_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, (v >> 16) & 0xFFFF);
}
void Put64(Bytes& b, std::uint64_t v) {
  Put32(b, v & 0xFFFFFFFF);
  Put32(b, v >> 32);
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// One zip entry as it is stored.
struct ZipItem {
  std::string name;
  Bytes stored;  // deflated when method is 8
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
};

ZipItem Stored(const std::string& name, const Bytes& data) {
  return {name, data, static_cast<std::uint32_t>(crc32(0, data.data(), data.size())), data.size()};
}

// Raw deflate of `size` bytes: `data`, or zeros when `data` is null.
ZipItem Deflate(const std::string& name, const Bytes* data, std::uint64_t size) {
  ZipItem item{name, {}, 0, size, 8};
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const Bytes zeros(data ? 0 : 1 << 20, 0);
  Bytes out(1 << 16);
  std::uint64_t fed = 0;
  uLong crc = crc32(0, nullptr, 0);
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0 && fed < size) {
      const std::uint64_t n = data ? size : std::min<std::uint64_t>(zeros.size(), size - fed);
      z.next_in = const_cast<Bytef*>(data ? data->data() : zeros.data());
      z.avail_in = static_cast<uInt>(n);
      crc = crc32(crc, z.next_in, z.avail_in);
      fed += n;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = deflate(&z, fed == size ? Z_FINISH : Z_NO_FLUSH);
    item.stored.insert(item.stored.end(), out.data(), out.data() + (out.size() - z.avail_out));
  }
  deflateEnd(&z);
  item.crc = static_cast<std::uint32_t>(crc);
  return item;
}
ZipItem Deflated(const std::string& name, const Bytes& data) {
  return Deflate(name, &data, data.size());
}
ZipItem DeflatedZeros(const std::string& name, std::uint64_t size) {
  return Deflate(name, nullptr, size);
}
ZipItem Folder(const std::string& name) { return Stored(name, {}); }
ZipItem WithDescriptor(ZipItem item) {
  item.flags |= 8;
  return item;
}
// Flag bit 0: the data (here a 12-byte encryption header and noise) is encrypted.
ZipItem Encrypted(const std::string& name) {
  ZipItem item = Stored(name, Noise(12 + 6912, 9));
  item.flags |= 1;
  item.size = 6912;
  return item;
}

// A zip of `items` in order, with a central directory. With `zip64`, every size and offset is
// in a zip64 extra field (0xFFFFFFFF in its usual place) and the end record has a zip64 one
// before it.
Bytes Zip(const std::vector<ZipItem>& items, bool zip64 = false) {
  Bytes zip, central;
  for (const ZipItem& item : items) {
    const std::uint64_t offset = zip.size();
    std::uint16_t flags = item.flags;
    for (char c : item.name)
      if (static_cast<unsigned char>(c) >= 0x80) flags |= 1 << 11;  // the name is UTF-8
    const bool folder = item.name.ends_with('/');
    // Flag bit 3: the local header leaves the CRC and sizes to a data descriptor after the data.
    const bool descriptor = flags & 8;
    auto common = [&](Bytes& b, bool local = false) {
      const bool later = local && descriptor;
      Put16(b, zip64 ? 45 : 20);  // version needed
      Put16(b, flags);
      Put16(b, item.method);
      Put16(b, 0x6000);  // 12:00
      Put16(b, 0x5A21);  // 2025-01-01
      Put32(b, later ? 0 : item.crc);
      Put32(b, later ? 0 : zip64 ? 0xFFFFFFFF : item.stored.size());
      Put32(b, later ? 0 : zip64 ? 0xFFFFFFFF : item.size);
      Put16(b, item.name.size());
    };
    zip.insert(zip.end(), {'P', 'K', 3, 4});
    common(zip, true);
    Put16(zip, zip64 ? 20 : 0);
    Append(zip, Text(item.name));
    if (zip64) {
      Put16(zip, 1);
      Put16(zip, 16);
      Put64(zip, item.size);
      Put64(zip, item.stored.size());
    }
    Append(zip, item.stored);
    if (descriptor) {
      zip.insert(zip.end(), {'P', 'K', 7, 8});
      Put32(zip, item.crc);
      Put32(zip, item.stored.size());
      Put32(zip, item.size);
    }

    central.insert(central.end(), {'P', 'K', 1, 2});
    Put16(central, zip64 ? 45 : 20);  // made by, MS-DOS
    common(central);
    Put16(central, zip64 ? 28 : 0);
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, folder ? 0x10 : 0x20);
    Put32(central, zip64 ? 0xFFFFFFFF : offset);
    Append(central, Text(item.name));
    if (zip64) {
      Put16(central, 1);
      Put16(central, 24);
      Put64(central, item.size);
      Put64(central, item.stored.size());
      Put64(central, offset);
    }
  }
  const std::uint64_t central_at = zip.size();
  Append(zip, central);
  if (zip64) {
    const std::uint64_t record_at = zip.size();
    zip.insert(zip.end(), {'P', 'K', 6, 6});
    Put64(zip, 44);  // size of the rest of the record
    Put16(zip, 45);
    Put16(zip, 45);
    Put32(zip, 0);
    Put32(zip, 0);
    Put64(zip, items.size());
    Put64(zip, items.size());
    Put64(zip, central.size());
    Put64(zip, central_at);
    zip.insert(zip.end(), {'P', 'K', 6, 7});
    Put32(zip, 0);
    Put64(zip, record_at);
    Put32(zip, 1);
  }
  zip.insert(zip.end(), {'P', 'K', 5, 6});
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, zip64 ? 0xFFFF : items.size());
  Put16(zip, zip64 ? 0xFFFF : items.size());
  Put32(zip, zip64 ? 0xFFFFFFFF : central.size());
  Put32(zip, zip64 ? 0xFFFFFFFF : central_at);
  Put16(zip, 0);
  return zip;
}

// One entry for libarchive's writer: a regular file unless `type` says otherwise.
struct Item {
  std::string path;
  Bytes data;
  unsigned type = AE_IFREG;
  std::uint64_t zeros = 0;  // written after `data`, a MiB at a time
  std::string hardlink;     // set: a hard link to this path, without data
};

using Setter = int (*)(struct archive*);

la_ssize_t Collect(struct archive*, void* out, const void* data, size_t size) {
  auto* bytes = static_cast<Bytes*>(out);
  bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data),
                static_cast<const std::uint8_t*>(data) + size);
  return static_cast<la_ssize_t>(size);
}

// The writer, like the reader, needs a UTF-8 locale for names beyond ASCII; this thread's only.
class Utf8Locale {
 public:
  Utf8Locale() : previous_(uselocale(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}))) {}
  ~Utf8Locale() { freelocale(uselocale(previous_)); }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t previous_;
};

// An archive written by libarchive itself, in `format` through `filter`.
Bytes Written(Setter format, Setter filter, const std::vector<Item>& items,
              const char* options = nullptr) {
  const Utf8Locale utf8;
  Bytes out;
  struct archive* a = archive_write_new();
  EXPECT_EQ(format(a), ARCHIVE_OK);
  if (filter) {
    EXPECT_EQ(filter(a), ARCHIVE_OK);
  }
  if (options) {
    EXPECT_EQ(archive_write_set_options(a, options), ARCHIVE_OK);
  }
  archive_write_set_bytes_in_last_block(a, 1);
  EXPECT_EQ(archive_write_open2(a, &out, nullptr, Collect, nullptr, nullptr), ARCHIVE_OK)
      << archive_error_string(a);
  const Bytes mib(1 << 20, 0);
  for (const Item& item : items) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, item.path.c_str());
    archive_entry_set_filetype(e, item.type);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, 1700000000, 0);
    if (item.type == AE_IFLNK) archive_entry_set_symlink(e, "elsewhere.scr");
    if (!item.hardlink.empty()) archive_entry_set_hardlink(e, item.hardlink.c_str());
    if (item.type == AE_IFREG)
      archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size() + item.zeros));
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    if (!item.data.empty()) archive_write_data(a, item.data.data(), item.data.size());
    for (std::uint64_t left = item.zeros; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, mib.size()));
      archive_write_data(a, mib.data(), n);
      left -= n;
    }
    archive_entry_free(e);
  }
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  return out;
}

// A compressed single file: the raw format takes exactly one entry.
Bytes Compressed(Setter filter, const Bytes& data, std::uint64_t zeros = 0) {
  return Written(archive_write_set_format_raw, filter, {{"data", data, AE_IFREG, zeros}});
}

// What a tar or 7z holds in the tests: folders, files, and kinds of entry that are passed over.
std::vector<Item> TreeItems(bool links) {
  std::vector<Item> items = {
      {"Pack/", {}, AE_IFDIR},        {"Pack/one.scr", kScreen1}, {"Pack/Sub/", {}, AE_IFDIR},
      {"Pack/Sub/TWO.SCR", kScreen2}, {kUnicodeName, kScreen3},
  };
  if (links) {
    items.push_back({"Pack/link.scr", {}, AE_IFLNK});
    items.push_back({"Pack/fifo", {}, AE_IFIFO});
  }
  items.push_back({"readme.txt", kReadme});
  return items;
}

struct Expected {
  std::string path;
  const Bytes* bytes;  // null: no bytes
  std::string problem;
  bool unreadable = false;
};
const std::vector<Expected> kTree = {{"Pack/one.scr", &kScreen1, ""},
                                     {"Pack/Sub/TWO.SCR", &kScreen2, ""},
                                     {kUnicodeName, &kScreen3, ""},
                                     {"readme.txt", &kReadme, ""}};

struct Result {
  std::vector<Entry> entries;
  std::string error;       // what the Error said, when one ended the reading
  bool encrypted = false;  // ... and it said the list of entries is encrypted
  bool single_file = false;
  bool next_after_error = false;
};

Result ReadWith(const std::function<std::unique_ptr<ArchiveReader>()>& open) {
  Result r;
  std::unique_ptr<ArchiveReader> reader;
  try {
    reader = open();
    r.single_file = reader->IsSingleFile();
    Entry entry;
    while (reader->Next(&entry)) r.entries.push_back(entry);
  } catch (const Error& e) {
    r.error = e.what();
    r.encrypted = e.kind() == Error::Kind::kEncrypted;
    if (reader) {
      Entry entry;
      r.next_after_error = reader->Next(&entry);
    }
  }
  return r;
}

Result ReadMemory(const std::string& name, const Bytes& bytes, const ReadOptions& options = {}) {
  return ReadWith(
      [&] { return std::make_unique<ArchiveReader>(name, bytes.data(), bytes.size(), options); });
}

Result ReadPath(const std::string& path) {
  return ReadWith([&] { return std::make_unique<ArchiveReader>(path); });
}

void ExpectEntries(const Result& r, const std::vector<Expected>& expected) {
  ASSERT_EQ(r.entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    EXPECT_EQ(r.entries[i].path, expected[i].path);
    EXPECT_EQ(r.entries[i].problem, expected[i].problem);
    EXPECT_EQ(r.entries[i].unreadable, expected[i].unreadable);
    EXPECT_TRUE(r.entries[i].bytes == (expected[i].bytes ? *expected[i].bytes : Bytes()))
        << r.entries[i].bytes.size() << " bytes";
  }
}

struct ReadCase {
  const char* what;
  std::string name;
  Bytes bytes;
  std::vector<Expected> entries;
  bool single_file;
};

std::vector<ReadCase> ReadCases() {
  const std::vector<ZipItem> pack = {Folder("Pack/"),
                                     Folder("Pack/Sub/"),
                                     Deflated("Pack/one.scr", kScreen1),
                                     Stored("Pack/Sub/TWO.SCR", kScreen2),
                                     Deflated(kUnicodeName, kScreen3),
                                     Stored("readme.txt", kReadme)};
  const Bytes tar = Written(archive_write_set_format_pax_restricted, nullptr, TreeItems(true));
  return {
      {"screen pack zip with folders", "pack.zip", Zip(pack), kTree, false},
      {"zip with data descriptors", "pack.zip",
       Zip({Folder("Pack/"), WithDescriptor(Deflated("Pack/one.scr", kScreen1)),
            WithDescriptor(Stored("Pack/Sub/TWO.SCR", kScreen2)),
            WithDescriptor(Deflated(kUnicodeName, kScreen3)), Stored("readme.txt", kReadme)}),
       kTree, false},
      {"zip64", "pack.zip", Zip(pack, true), kTree, false},
      {"empty zip", "none.zip", Zip({}), {}, false},
      {"tar", "set.tar", tar, kTree, false},
      {"tar.gz", "set.tar.gz",
       Written(archive_write_set_format_ustar, archive_write_add_filter_gzip, TreeItems(true)),
       kTree, false},
      {"tgz", "set.TGZ",
       Written(archive_write_set_format_pax_restricted, archive_write_add_filter_gzip,
               TreeItems(false)),
       kTree, false},
      {"tar.bz2", "set.tar.bz2",
       Written(archive_write_set_format_pax_restricted, archive_write_add_filter_bzip2,
               TreeItems(true)),
       kTree, false},
      {"tar.xz", "set.tar.xz",
       Written(archive_write_set_format_pax_restricted, archive_write_add_filter_xz,
               TreeItems(true)),
       kTree, false},
      {"tar.zst", "set.tar.zst",
       Written(archive_write_set_format_pax_restricted, archive_write_add_filter_zstd,
               TreeItems(true)),
       kTree, false},
      // Known for a tar by what it holds, not by its name.
      {"tar.gz named as a compressed file", "set.gz",
       Written(archive_write_set_format_pax_restricted, archive_write_add_filter_gzip,
               TreeItems(true)),
       kTree, false},
      {"7z with folders", "pack.7z",
       Written(archive_write_set_format_7zip, nullptr, TreeItems(false)), kTree, false},
      {"7z stored", "pack.7z",
       Written(archive_write_set_format_7zip, nullptr, TreeItems(false), "7zip:compression=store"),
       kTree, false},
      {".scr.gz",
       "game.scr.gz",
       Compressed(archive_write_add_filter_gzip, kScreen1),
       {{"game.scr", &kScreen1, ""}},
       true},
      {".tap.bz2 in upper case",
       "GAME.TAP.BZ2",
       Compressed(archive_write_add_filter_bzip2, kReadme),
       {{"GAME.TAP", &kReadme, ""}},
       true},
      {".tzx.xz",
       "game.tzx.xz",
       Compressed(archive_write_add_filter_xz, kScreen2),
       {{"game.tzx", &kScreen2, ""}},
       true},
      {".scr.zst",
       "game.scr.zst",
       Compressed(archive_write_add_filter_zstd, kScreen3),
       {{"game.scr", &kScreen3, ""}},
       true},
      {"gzip under a name without its extension",
       "picture.bin",
       Compressed(archive_write_add_filter_gzip, kScreen1),
       {{"picture.bin", &kScreen1, ""}},
       true},
      // Zeros make an empty tar as well.
      {"gzip of a blank screen",
       "blank.scr.gz",
       Compressed(archive_write_add_filter_gzip, kBlank),
       {{"blank.scr", &kBlank, ""}},
       true},
      {"xz of a blank screen",
       "blank",
       Compressed(archive_write_add_filter_xz, kBlank),
       {{"blank", &kBlank, ""}},
       true},
      {"gzip of an empty tar",
       "none.tar.gz",
       Written(archive_write_set_format_ustar, archive_write_add_filter_gzip, {}),
       {},
       false},
      // An empty file, compressed: no damage, and no tar unless the name says so.
      {"gzip of nothing",
       "empty.scr.gz",
       Compressed(archive_write_add_filter_gzip, {}),
       {{"empty.scr", &kNothing, ""}},
       true},
      {"xz of nothing under another name",
       "empty.dat",
       Compressed(archive_write_add_filter_xz, {}),
       {{"empty.dat", &kNothing, ""}},
       true},
      {"gzip of nothing named as a tar",
       "none.tgz",
       Compressed(archive_write_add_filter_gzip, {}),
       {},
       false},
  };
}

TEST(ArchiveReader, HandsOutEveryRegularFileInOrder) {
  const test::TempDir dir;
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.what);
    {
      SCOPED_TRACE("from memory");
      const Result r = ReadMemory(c.name, c.bytes);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.single_file, c.single_file);
      ExpectEntries(r, c.entries);
    }
    {
      SCOPED_TRACE("from a file");
      const std::string path = dir / c.name;
      test::WriteFile(path, c.bytes.data(), c.bytes.size());
      const Result r = ReadPath(path);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.single_file, c.single_file);
      ExpectEntries(r, c.entries);
    }
    // Names are read in a UTF-8 locale of the reading thread only, given back afterwards.
    EXPECT_EQ(uselocale(locale_t{}), LC_GLOBAL_LOCALE);
  }
}

TEST(ArchiveReader, PassesOverEntriesItDoesNotReadAndGoesOn) {
  struct Case {
    const char* what;
    std::string name;
    Bytes bytes;
    std::vector<Expected> entries;
  };
  const std::vector<Case> cases = {
      {"encrypted zip entry",
       "locked.zip",
       Zip({Stored("a.scr", kScreen1), Encrypted("secret.scr"), Deflated("b.scr", kScreen2)}),
       {{"a.scr", &kScreen1, ""},
        {"secret.scr", nullptr, "encrypted; not read"},
        {"b.scr", &kScreen2, ""}}},
      {"zip entry packed by a method the library does not know",
       "odd.zip",
       [] {
         ZipItem odd = Stored("odd.scr", kScreen3);
         odd.method = 77;
         return Zip({Stored("a.scr", kScreen1), odd, Deflated("b.scr", kScreen2)});
       }(),
       {{"a.scr", &kScreen1, ""},
        {"odd.scr", nullptr, "unsupported ZIP compression method (77: ?\?); not read", true},
        {"b.scr", &kScreen2, ""}}},
      // Methods of old PKZIP collections that the library names but cannot unpack.
      {"zip entries packed by Deflate64, Implode and Shrink",
       "old.zip",
       [] {
         std::vector<ZipItem> items;
         for (const std::uint16_t method : {9, 6, 1}) {
           items.push_back(Stored("m" + std::to_string(method) + ".scr", kScreen3));
           items.back().method = method;
         }
         items.push_back(Stored("b.scr", kScreen2));
         return Zip(items);
       }(),
       {{"m9.scr", nullptr, "unsupported ZIP compression method (9: deflation-64-bit); not read",
         true},
        {"m6.scr", nullptr, "unsupported ZIP compression method (6: imploded); not read", true},
        {"m1.scr", nullptr, "unsupported ZIP compression method (1: shrinking); not read", true},
        {"b.scr", &kScreen2, ""}}},
      {"zip entry past the cap by its header",
       "bomb.zip",
       Zip({Stored("a.scr", kScreen1), DeflatedZeros("huge.scr", kPastCap),
            Deflated("b.scr", kScreen2)}),
       {{"a.scr", &kScreen1, ""},
        {"huge.scr", nullptr, "expands past 64 MiB; not read"},
        {"b.scr", &kScreen2, ""}}},
      {"tar.gz entry past the cap by its header",
       "bomb.tgz",
       Written(archive_write_set_format_ustar, archive_write_add_filter_gzip,
               {{"huge.scr", {}, AE_IFREG, kPastCap}, {"b.scr", kScreen2}}),
       {{"huge.scr", nullptr, "expands past 64 MiB; not read"}, {"b.scr", &kScreen2, ""}}},
      {"compressed file past the cap as it is read",
       "bomb.scr.gz",
       Compressed(archive_write_add_filter_gzip, {7}, kPastCap - 1),
       {{"bomb.scr", nullptr, "expands past 64 MiB; not read"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = ReadMemory(c.name, c.bytes);
    EXPECT_EQ(r.error, "");
    ExpectEntries(r, c.entries);
  }
}

TEST(ArchiveReader, ReadsAnEntryOfExactlyTheCap) {
  const Bytes gz = Compressed(archive_write_add_filter_gzip, {7}, kMaxEntryBytes - 1);
  const Result r = ReadMemory("full.scr.gz", gz);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].problem, "");
  ASSERT_EQ(r.entries[0].bytes.size(), kMaxEntryBytes);
  EXPECT_EQ(r.entries[0].bytes.front(), 7);
  EXPECT_EQ(r.entries[0].bytes.back(), 0);
}

TEST(ArchiveReader, ReadsAnEncryptedZipOfLibarchivesOwn) {
  Bytes zip;
  {
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_set_options(a, "zip:encryption=zipcrypt") != ARCHIVE_OK) {
      archive_write_free(a);
      GTEST_SKIP() << "this libarchive writes no encrypted zip";
    }
    archive_write_set_passphrase(a, "secret");
    archive_write_open2(a, &zip, nullptr, Collect, nullptr, nullptr);
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "locked.scr");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_size(e, kScreen1.size());
    archive_write_header(a, e);
    archive_write_data(a, kScreen1.data(), kScreen1.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
  }
  const Result r = ReadMemory("locked.zip", zip);
  EXPECT_EQ(r.error, "");
  ExpectEntries(r, {{"locked.scr", nullptr, "encrypted; not read"}});
}

// The stored data of entry `index` (from 0) in a zip of ours starts here.
std::size_t DataOffset(const std::vector<ZipItem>& items, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < index; ++i) at += 30 + items[i].name.size() + items[i].stored.size();
  return at + 30 + items[index].name.size();
}

TEST(ArchiveReader, AnEntryThatDoesNotCheckOutIsDamagedAndTheNextAreRead) {
  const std::vector<ZipItem> items = {Stored("a.scr", kScreen1), Stored("b.scr", kScreen2),
                                      Stored("c.txt", kReadme)};
  Bytes bad_crc = Zip(items);
  bad_crc[DataOffset(items, 1) + 100] ^= 0x01;
  const Result r = ReadMemory("crc.zip", bad_crc);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[0].bytes, kScreen1);
  EXPECT_TRUE(r.entries[1].damaged);
  EXPECT_NE(r.entries[1].problem.find("CRC"), std::string::npos) << r.entries[1].problem;
  EXPECT_TRUE(r.entries[1].bytes.empty());
  EXPECT_FALSE(r.entries[2].damaged);
  EXPECT_EQ(r.entries[2].bytes, kReadme);
}

// The outer archives that hold an archive in the tests: between two screens, deflated in a
// zip, and in a tar.gz.
struct Around {
  const char* what;
  std::string name;
  std::function<Bytes(const std::string& name, const Bytes& inner)> make;
};
const std::vector<Around> kAround = {
    {"zip", "out.zip",
     [](const std::string& name, const Bytes& inner) {
       return Zip(
           {Stored("first.scr", kScreen1), Deflated(name, inner), Stored("after.scr", kScreen2)});
     }},
    {"tar.gz", "out.tar.gz",
     [](const std::string& name, const Bytes& inner) {
       return Written(archive_write_set_format_ustar, archive_write_add_filter_gzip,
                      {{"first.scr", kScreen1}, {name, inner}, {"after.scr", kScreen2}});
     }},
};

// Reads the archive `name` inside `outer` as a stream from the outer reader, as the source list
// does: from what was read of its first bytes on. `after` gets the outer reader's next entry.
Result ReadStreamed(const std::string& outer_name, const Bytes& outer, const std::string& name,
                    Result* after = nullptr) {
  ArchiveReader around(outer_name, outer.data(), outer.size());
  Entry entry;
  while (around.NextHeader(&entry) && entry.path != name) {
  }
  around.ReadOn(&entry, 128 + 6912);
  Result r = ReadWith([&] {
    return std::make_unique<ArchiveReader>(name.substr(name.find_last_of('/') + 1), &around,
                                           &entry);
  });
  if (after) {
    try {
      Entry next;
      while (around.Next(&next)) after->entries.push_back(next);
    } catch (const Error& e) {
      after->error = e.what();
    }
  }
  return r;
}

void ExpectSame(const Result& streamed, const Result& memory) {
  ASSERT_EQ(streamed.entries.size(), memory.entries.size());
  for (std::size_t i = 0; i < memory.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    EXPECT_EQ(streamed.entries[i].path, memory.entries[i].path);
    EXPECT_EQ(streamed.entries[i].problem, memory.entries[i].problem);
    EXPECT_EQ(streamed.entries[i].damaged, memory.entries[i].damaged);
    EXPECT_EQ(streamed.entries[i].unreadable, memory.entries[i].unreadable);
    EXPECT_TRUE(streamed.entries[i].bytes == memory.entries[i].bytes);
  }
  EXPECT_EQ(streamed.error, memory.error);
  EXPECT_EQ(streamed.encrypted, memory.encrypted);
  EXPECT_EQ(streamed.single_file, memory.single_file);
}

// Every kind, and hard links, which read the stream again through the archive around it.
TEST(ArchiveReader, AnArchiveInsideAnotherReadAsAStreamGivesWhatItGivesFromMemory) {
  std::vector<ReadCase> cases = ReadCases();
  cases.push_back({"tar with hard links",
                   "links.tar",
                   Written(archive_write_set_format_ustar, nullptr,
                           {{"a.scr", kScreen1},
                            {"Sub/first.scr", {}, AE_IFREG, 0, "a.scr"},
                            {"a.scr", kScreen2},
                            {"second.scr", {}, AE_IFREG, 0, "a.scr"}}),
                   {{"a.scr", &kScreen1, ""},
                    {"Sub/first.scr", &kScreen1, ""},
                    {"a.scr", &kScreen2, ""},
                    {"second.scr", &kScreen2, ""}},
                   false});
  for (const Around& around : kAround) {
    for (const ReadCase& c : cases) {
      SCOPED_TRACE(std::string(around.what) + ": " + c.what);
      const std::string name = "Inner/" + c.name;
      Result after;
      const Result streamed = ReadStreamed(around.name, around.make(name, c.bytes), name, &after);
      ExpectEntries(streamed, c.entries);
      ExpectSame(streamed, ReadMemory(c.name, c.bytes));
      // The outer reader goes on after it.
      ASSERT_EQ(after.entries.size(), 1u) << after.error;
      EXPECT_EQ(after.entries[0].path, "after.scr");
      EXPECT_EQ(after.entries[0].bytes, kScreen2);
    }
  }
}

// Damage inside the nested archive is told as from memory, after the entries before it; damage
// of the archive around it, met while it is read, ends both after what came before.
TEST(ArchiveReader, ADamagedArchiveReadAsAStreamGivesTheEntriesBeforeTheDamage) {
  const Bytes tgz = Written(
      archive_write_set_format_ustar, archive_write_add_filter_gzip,
      {{"a.scr", Noise(200000, 3)}, {"b.scr", Noise(200000, 4)}, {"c.scr", Noise(200000, 5)}});
  const Bytes cut_tgz(tgz.begin(), tgz.begin() + tgz.size() / 2);
  const Bytes a_noise = Noise(200000, 3);
  for (const Around& around : kAround) {
    SCOPED_TRACE(around.what);
    const Result inside =
        ReadStreamed(around.name, around.make("cut.tar.gz", cut_tgz), "cut.tar.gz");
    ExpectSame(inside, ReadMemory("cut.tar.gz", cut_tgz));
    ExpectEntries(inside, {{"a.scr", &a_noise, ""}});
    EXPECT_NE(inside.error.find("truncated"), std::string::npos) << inside.error;
  }
  // The zip around it cut in the middle of the nested tar.gz: its first member is whole.
  const std::vector<ZipItem> items = {Stored("first.scr", kScreen1), Stored("in.tar.gz", tgz)};
  const Bytes zip = Zip(items);
  const Bytes cut_zip(zip.begin(), zip.begin() + DataOffset(items, 1) + tgz.size() / 2);
  Result after;
  const Result inside = ReadStreamed("out.zip", cut_zip, "in.tar.gz", &after);
  ExpectEntries(inside, {{"a.scr", &a_noise, ""}});
  EXPECT_NE(inside.error, "");
  EXPECT_EQ(inside.error.find("in.tar.gz"), std::string::npos) << inside.error;  // its own
  EXPECT_TRUE(after.entries.empty());
  EXPECT_EQ(after.error, "");
}

TEST(ArchiveReader, DamageEndsTheReadingAfterTheGoodEntries) {
  struct Case {
    const char* what;
    std::string name;
    Bytes bytes;
    std::vector<Expected> entries;
    std::string error;  // a part of the cause
  };
  const std::vector<ZipItem> items = {Stored("a.scr", kScreen1), Stored("b.scr", kScreen2),
                                      Stored("c.txt", kReadme)};
  const Bytes zip = Zip(items);
  // Cut in the middle of the second entry's data: no central directory is left.
  const Bytes cut_zip(zip.begin(), zip.begin() + DataOffset(items, 1) + 1000);
  // Three entries of noise, which gzip cannot shrink, each larger than what the library reads
  // ahead, cut halfway through: the first is whole, the second broken off.
  const Bytes tgz = Written(
      archive_write_set_format_ustar, archive_write_add_filter_gzip,
      {{"a.scr", Noise(200000, 3)}, {"b.scr", Noise(200000, 4)}, {"c.scr", Noise(200000, 5)}});
  const Bytes cut_tgz(tgz.begin(), tgz.begin() + tgz.size() / 2);
  const Bytes a_noise = Noise(200000, 3);
  const Bytes seven = Written(archive_write_set_format_7zip, nullptr, TreeItems(false));
  const Bytes cut_7z(seven.begin(), seven.end() - 40);
  const std::vector<Case> cases = {
      {"zip cut short", "cut.zip", cut_zip, {{"a.scr", &kScreen1, ""}}, "truncated"},
      {"tar.gz cut short", "cut.tar.gz", cut_tgz, {{"a.scr", &a_noise, ""}}, "truncated"},
      {"7z cut short", "cut.7z", cut_7z, {}, ""},
      {"not an archive", "text.zip", kReadme, {}, "not an archive or a compressed file"},
      {"not gzip", "text.scr.gz", kReadme, {}, "not an archive or a compressed file"},
      {"empty file", "empty.zip", {}, {}, "unrecognized archive format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = ReadMemory(c.name, c.bytes);
    ExpectEntries(r, c.entries);
    EXPECT_NE(r.error, "");
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_FALSE(r.next_after_error);
  }
}

TEST(ArchiveReader, AHardLinkIsReadAsTheLastFileBeforeItAtItsTarget) {
  const test::TempDir dir;
  const std::vector<Item> items = {
      {"a.scr", kScreen1},
      {"Sub/first.scr", {}, AE_IFREG, 0, "a.scr"},
      {"a.scr", kScreen2},  // appended by an update
      {"second.scr", {}, AE_IFREG, 0, "a.scr"},
      {"nowhere.scr", {}, AE_IFREG, 0, "missing.scr"},
      {"b.scr", kScreen3},
  };
  const std::vector<Expected> expected = {
      {"a.scr", &kScreen1, ""},
      {"Sub/first.scr", &kScreen1, ""},
      {"a.scr", &kScreen2, ""},
      {"second.scr", &kScreen2, ""},
      {"nowhere.scr", nullptr, "a hard link to missing.scr, which is no file before it; not read",
       true},
      {"b.scr", &kScreen3, ""},
  };
  const struct {
    const char* what;
    std::string name;
    Bytes bytes;
  } cases[] = {
      {"tar", "hl.tar", Written(archive_write_set_format_pax_restricted, nullptr, items)},
      {"tar.xz", "hl.tar.xz",
       Written(archive_write_set_format_ustar, archive_write_add_filter_xz, items)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectEntries(ReadMemory(c.name, c.bytes), expected);
    const std::string path = dir / c.name;
    test::WriteFile(path, c.bytes.data(), c.bytes.size());
    ExpectEntries(ReadPath(path), expected);
  }
}

// Each link reads the archive again up to its file; all of them together only so far.
TEST(ArchiveReader, HardLinksReadTheArchiveAgainOnlySoFar) {
  // Each reading again passes over a quarter of the bound, so the fourth goes past it.
  std::vector<Item> items = {{"pad.bin", {}, AE_IFREG, kMaxRelinkBytes / 4 + 1},
                             {"a.scr", kScreen1}};
  std::vector<Expected> expected = {{"pad.bin", nullptr, "expands past 64 MiB; not read"},
                                    {"a.scr", &kScreen1, ""}};
  for (int k = 1; k <= 5; ++k) {
    const std::string link = "l" + std::to_string(k) + ".scr";
    items.push_back({link, {}, AE_IFREG, 0, "a.scr"});
    if (k <= 3) {
      expected.push_back({link, &kScreen1, ""});
    } else {
      expected.push_back({link, nullptr,
                          "a hard link to a.scr, past the 256 MiB that the links of one archive "
                          "may read again; not read",
                          true});
    }
  }
  ExpectEntries(ReadMemory("links.tar", Written(archive_write_set_format_ustar, nullptr, items)),
                expected);
}

TEST(ArchiveReader, AnEncryptedListOfEntriesIsSaidToBeEncrypted) {
  const Result r = ReadMemory("locked.7z", test::build::Encrypted7z());
  EXPECT_TRUE(r.entries.empty());
  EXPECT_TRUE(r.encrypted) << r.error;
  EXPECT_NE(r.error.find("encrypted"), std::string::npos) << r.error;
  // Damage is not encryption.
  const Bytes seven = Written(archive_write_set_format_7zip, nullptr, TreeItems(false));
  const Result cut = ReadMemory("cut.7z", Bytes(seven.begin(), seven.end() - 40));
  EXPECT_NE(cut.error, "");
  EXPECT_FALSE(cut.encrypted);
}

TEST(ArchiveReader, NamesInACodePageComeOutInUtf8) {
  namespace b = test::build;
  // "Игры/Рыцарь.scr" in CP866, "Café.scr" in CP437, neither marked; the third marked UTF-8.
  const std::string cp866 = "\x88\xA3\xE0\xEB/\x90\xEB\xE6\xA0\xE0\xEC.scr";
  const std::string cp437 = "Caf\x82.scr";
  const std::string russian = "Игры/Рыцарь.scr", french = "Café.scr", marked = "Ünï.scr";
  const Bytes zip = b::ZipFiles({{cp866, kScreen1},
                                 {cp437, kScreen2},
                                 {marked, kScreen3, 0, 1 << 11},
                                 {"Über.scr", kScreen3}});  // UTF-8 without the mark
  const Bytes tar = b::Tar({{cp866, kScreen1}});
  const struct {
    const char* what;
    std::string charset;
    std::string name;
    Bytes bytes;
    std::vector<std::string> paths;
  } cases[] = {
      // A name that is no UTF-8 is CP437 by the zip rule: here wrongly, but in UTF-8.
      {"zip by default",
       "",
       "n.zip",
       zip,
       {"\u00EA\u00FA\u03B1\u03B4/\u00C9\u03B4\u00B5\u00E1\u03B1\u221E.scr", french, marked,
        "Über.scr"}},
      // Told the code page, every name not marked is read in it.
      {"zip in cp866",
       "cp866",
       "n.zip",
       zip,
       {russian, "Caf\u0412.scr", marked, "\u251C\u042Cber.scr"}},
      {"tar by default", "", "n.tar", tar, {cp866}},
      {"tar in cp866", "CP866", "n.tar", tar, {russian}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = ReadMemory(c.name, c.bytes, {c.charset});
    EXPECT_EQ(r.error, "");
    std::vector<std::string> paths;
    for (const Entry& e : r.entries) paths.push_back(e.path);
    EXPECT_EQ(paths, c.paths);
  }
  EXPECT_TRUE(IsKnownCharset("cp866"));
  EXPECT_TRUE(IsKnownCharset("CP437"));
  EXPECT_FALSE(IsKnownCharset("no-such-page"));
  EXPECT_FALSE(IsKnownCharset(""));
}

// The bytes that a stream cut short gives up to the cut, by zlib and liblzma themselves.
std::size_t Gunzipped(const Bytes& cut) {
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  Bytes out(1 << 20);
  z.next_in = const_cast<Bytef*>(cut.data());
  z.avail_in = static_cast<uInt>(cut.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_SYNC_FLUSH);
  const std::size_t got = out.size() - z.avail_out;
  inflateEnd(&z);
  return got;
}
std::size_t Unxzed(const Bytes& cut) {
  lzma_stream x = LZMA_STREAM_INIT;
  lzma_stream_decoder(&x, UINT64_MAX, 0);
  Bytes out(1 << 20);
  x.next_in = cut.data();
  x.avail_in = cut.size();
  x.next_out = out.data();
  x.avail_out = out.size();
  lzma_code(&x, LZMA_FINISH);
  const std::size_t got = out.size() - x.avail_out;
  lzma_end(&x);
  return got;
}
std::size_t Plain(const Bytes& cut) { return cut.size(); }

// Twenty screens of noise cut at half: every member whole before the cut is read, then the
// cut is named, from a file or from memory.
TEST(ArchiveReader, ACompressedTarCutShortGivesEveryWholeMember) {
  std::vector<Item> items;
  std::vector<Bytes> screens;
  for (unsigned i = 0; i < 20; ++i) {
    screens.push_back(Noise(6912, 100 + i));
    items.push_back({"s" + std::to_string(i) + ".scr", screens.back()});
  }
  const struct {
    const char* name;
    Setter filter;
    std::size_t (*unpacked)(const Bytes&);
    const char* cause;
  } cases[] = {
      {"t.tar.gz", archive_write_add_filter_gzip, Gunzipped, "truncated gzip input"},
      {"t.tar.xz", archive_write_add_filter_xz, Unxzed, "truncated xz input"},
      {"t.tar", nullptr, Plain, "truncated tar archive"},
  };
  const test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes whole = Written(archive_write_set_format_ustar, c.filter, items);
    const Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
    // A member is a 512-byte header and its data in 512-byte blocks: 7680 bytes.
    const std::size_t complete = (c.unpacked(cut) - 512) / 7680;
    ASSERT_GE(complete, 8u);
    ASSERT_LT(complete, 20u);
    std::vector<Expected> expected;
    for (std::size_t i = 0; i < complete; ++i) expected.push_back({items[i].path, &screens[i], ""});
    test::WriteFile(dir / c.name, cut.data(), cut.size());
    for (const Result& r : {ReadMemory(c.name, cut), ReadPath(dir / c.name)}) {
      ExpectEntries(r, expected);
      EXPECT_NE(r.error.find(c.cause), std::string::npos) << r.error;
    }
  }
}

TEST(ArchiveReader, NamesTheCauseWhenTheFileCannotBeOpened) {
  const test::TempDir dir;
  const Result r = ReadPath(dir / "missing.zip");
  EXPECT_EQ(r.error, "no such file or directory");
}

TEST(ArchivePacking, BySignatureThenByName) {
  auto with = [](std::string_view head, std::size_t at = 0) {
    Bytes b(std::max<std::size_t>(at + head.size(), 600), 0);
    std::copy(head.begin(), head.end(), b.begin() + at);
    return b;
  };
  struct Case {
    std::string name;
    Bytes head;
    Packing packing;
  };
  using std::string_view_literals::operator""sv;
  const Bytes gzip = with("\x1F\x8B\x08"), bzip2 = with("BZh9"),
              xz = with(
                  "\xFD"
                  "7zXZ\0"sv),
              zstd = with("\x28\xB5\x2F\xFD"), nothing = with("");
  const std::vector<Case> cases = {
      {"x.dat", with("PK\x03\x04"), Packing::kArchive},
      {"x.dat", with("PK\x05\x06"), Packing::kArchive},
      {"x.dat", with("7z\xBC\xAF\x27\x1C"), Packing::kArchive},
      {"x.dat", with("Rar!\x1A\x07\0"sv), Packing::kArchive},
      {"x.dat", with("Rar!\x1A\x07\x01\0"sv), Packing::kArchive},
      {"x.dat", with("ustar\0"sv, 257), Packing::kArchive},
      {"x.dat", with("ustar  \0"sv, 257), Packing::kArchive},
      {"x.gz", with("PK\x03\x04"), Packing::kArchive},
      {"x.scr.gz", gzip, Packing::kCompressed},
      {"x.dat", gzip, Packing::kCompressed},
      {"x.zip", gzip, Packing::kCompressed},
      {"x.tar.gz", gzip, Packing::kArchive},
      {"X.TGZ", gzip, Packing::kArchive},
      {"x.tar", gzip, Packing::kArchive},
      {"x.bz2", bzip2, Packing::kCompressed},
      {"x.tar.bz2", bzip2, Packing::kArchive},
      {"x.tbz2", bzip2, Packing::kArchive},
      {"x.xz", xz, Packing::kCompressed},
      {"x.tar.xz", xz, Packing::kArchive},
      {"x.txz", xz, Packing::kArchive},
      {"x.zst", zstd, Packing::kCompressed},
      {"x.tar.zst", zstd, Packing::kArchive},
      {"x.zip", nothing, Packing::kArchive},
      {"x.7Z", nothing, Packing::kArchive},
      {"x.rar", nothing, Packing::kArchive},
      {"x.tar", nothing, Packing::kArchive},
      {"x.tar.gz", nothing, Packing::kArchive},
      {"x.Gz", nothing, Packing::kCompressed},
      {"x.bz2", nothing, Packing::kCompressed},
      {"x.xz", nothing, Packing::kCompressed},
      {"x.zst", nothing, Packing::kCompressed},
      {"x.scr", nothing, Packing::kNone},
      {"zip", nothing, Packing::kNone},
      {".zip", nothing, Packing::kNone},
      {"x.zip.scr", nothing, Packing::kNone},
      // Screens whose first bytes come near a signature.
      {"x.scr", with("\x1F\x8B\x00"sv), Packing::kNone},
      {"x.scr", with("BZh0"), Packing::kNone},
      {"x.scr", with("PK\x03"), Packing::kNone},
      {"x.scr", with("ustar", 256), Packing::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.head[0]));
    EXPECT_EQ(PackingOf(c.name, c.head.data(), c.head.size()), c.packing);
  }
  // A head too short for the signatures it starts like.
  const std::uint8_t pk[] = {'P', 'K', 3};
  EXPECT_EQ(PackingOf("x.scr", pk, sizeof pk), Packing::kNone);
  EXPECT_EQ(PackingOf("x.scr", nullptr, 0), Packing::kNone);
  EXPECT_EQ(PackingOf("x.zip", nullptr, 0), Packing::kArchive);
}

TEST(ArchivePacking, WithoutArchiveExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"tapes.zip", "tapes"},
      {"game.tzx.gz", "game.tzx"},
      {"set.tar.bz2", "set"},
      {"all.tgz", "all"},
      {"SET.TAR.GZ", "SET"},
      {"a.7z", "a"},
      {"b.RAR", "b"},
      {"c.tar", "c"},
      {"d.tar.xz", "d"},
      {"e.tar.zst", "e"},
      {"f.zst", "f"},
      {"g.xz", "g"},
      {"h.bz2", "h"},
      {"i.tbz2", "i"},
      {"j.txz", "j"},
      {"k.zip.gz", "k.zip"},
      {"dir/x.tgz", "dir/x"},
      {"plain.scr", "plain.scr"},
      {"noextension", "noextension"},
      {".zip", ".zip"},
      {"dir/.gz", "dir/.gz"},
      {"dir.zip/x.scr", "dir.zip/x.scr"},
      {"x.gzip", "x.gzip"},
      {"l.tbz", "l"},
      {"m.tzst", "m"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(WithoutArchiveExtension(name), stem) << name;
  // Each extension, by its last part, is one that names an archive.
  for (const std::string_view ext : LastExtensions())
    EXPECT_NE(PackingOf("x." + std::string(ext), nullptr, 0), Packing::kNone) << ext;
}

}  // namespace
}  // namespace zxpix::archive
