#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sources/FileKinds.h"

namespace zxpix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes At(std::size_t offset, std::string_view text, std::size_t size = 0) {
  Bytes bytes(std::max(size, offset + text.size()), 0);
  std::copy(text.begin(), text.end(), bytes.begin() + offset);
  return bytes;
}

TEST(FileKinds, SignatureFirstThenTheExtensionWithinAFamily) {
  const struct {
    FileFamily family;
    const char* name;
    Bytes head;
    std::optional<FileKind> kind;
  } kCases[] = {
      {FileFamily::kTape, "GAME.TAP", {}, FileKind::kTap},
      {FileFamily::kTape, "game.tap", At(0, "ZXTape!\x1a"), FileKind::kTzx},
      {FileFamily::kTape, "game", At(0, "Compressed Square Wave\x1a"), FileKind::kCsw},
      {FileFamily::kTape, "game.sna", {}, std::nullopt},
      {FileFamily::kSnapshot, "a.Z80", {}, FileKind::kZ80},
      {FileFamily::kSnapshot, "a.bin", At(0, "ZXST"), FileKind::kSzx},
      {FileFamily::kSnapshot, ".sna", {}, std::nullopt},
      {FileFamily::kDisk, "a.trd", At(0, "SINCLAIR"), FileKind::kScl},
      {FileFamily::kDisk, "a.TRD", {}, FileKind::kTrd},
      {FileFamily::kArchive, "a.bin", At(257, "ustar", 512), FileKind::kTar},
      {FileFamily::kArchive, "a.bin", At(0, "\x1F\x8B\x08"), FileKind::kGzip},
      {FileFamily::kArchive, "a.bin", At(0, "\x1F\x8B\x07"), std::nullopt},
      {FileFamily::kArchive, "a.bin", At(0, "BZh9"), FileKind::kBzip2},
      {FileFamily::kArchive, "a.bin", At(0, "BZh0"), std::nullopt},
      {FileFamily::kArchive, "a.bin", At(0, "PK\x05\x06"), FileKind::kZip},
      {FileFamily::kArchive, "a.tgz", {}, FileKind::kTar},
      {FileFamily::kArchive, "a.7Z", {}, FileKind::k7z},
      {FileFamily::kArchive, "dir.zip/a", {}, std::nullopt},
      // Passed over as what they are: the signature decides, then the name.
      {FileFamily::kForeign, "a.scr", At(0, "\x89PNG\r\n\x1a\n"), FileKind::kPng},
      {FileFamily::kForeign, "a.scr", At(0, "\xFF\xD8\xFF\xE0"), FileKind::kJpeg},
      {FileFamily::kForeign, "a.scr", At(0, "\xFF\xD8\xFF\x10"), std::nullopt},
      {FileFamily::kForeign, "a.scr", At(8, "WEBP", 12), std::nullopt},
      {FileFamily::kForeign, "a.scr",
       [] {
         Bytes b = At(8, "WEBP");
         b[0] = 'R', b[1] = 'I', b[2] = 'F', b[3] = 'F';
         return b;
       }(),
       FileKind::kWebp},
      {FileFamily::kForeign, "a.scr", At(0, "BM", 18), std::nullopt},
      {FileFamily::kForeign, "a.scr",
       [] {
         Bytes b = At(0, "BM", 18);
         b[14] = 40;
         return b;
       }(),
       FileKind::kBmp},
      {FileFamily::kForeign, "a.scr", At(0, "MZ", 0x40), std::nullopt},
      {FileFamily::kForeign, "a.scr",
       [] {
         Bytes b = At(0x80, std::string_view("PE\0\0", 4));
         b[0] = 'M', b[1] = 'Z', b[0x3C] = 0x80;
         return b;
       }(),
       FileKind::kWindowsProgram},
      {FileFamily::kForeign, "SHOT.JPEG", {}, FileKind::kJpeg},
      {FileFamily::kForeign, "shot.gif", {}, std::nullopt},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(KindIn(c.family, c.name, c.head.data(), c.head.size()), c.kind) << c.name;
}

TEST(FileKinds, ExtensionsAreListedOnceInTheTablesOrder) {
  const struct {
    FileFamily family;
    std::vector<std::string_view> extensions;
  } kCases[] = {
      {FileFamily::kTape, {"tap", "tzx", "pzx", "csw"}},
      {FileFamily::kSnapshot, {"sna", "z80", "szx", "sp", "snp", "zxs", "rzx"}},
      {FileFamily::kDisk, {"trd", "scl", "dsk", "mdr", "mgt", "fdi", "udi"}},
      {FileFamily::kArchive,
       {"bz2", "zst", "gz", "xz", "tbz2", "tzst", "tar", "tbz", "tgz", "txz", "zip", "rar", "7z"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(LastExtensionsOf(c.family), c.extensions);
  EXPECT_EQ(SignatureOf(FileKind::kPzx), "PZXT");
  EXPECT_EQ(SignatureOf(FileKind::kTap), "");
  EXPECT_STREQ(KindName(FileKind::kWindowsProgram), "a Windows program");
  EXPECT_STREQ(KindName(FileKind::kTap), "");
}

}  // namespace
}  // namespace zxpix
