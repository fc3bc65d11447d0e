// The Qt image plug-ins (Qt 6, and Qt 5 when it is built) through QImageReader clients, as Qt
// programs read pictures: a file's pixels are exactly those that zxpix-convert writes at -d 24,
// read back with libpng; a broken file is the client's error, never a crash; every extension of
// the format table and every picture type of the package is a format that Qt then reads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "samples.h"
#include "test_util.h"
#include "zx/Formats.h"

namespace zxpix {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Client {
  const char* name;
  const char* program;
  const char* plugins;
};

// The clients built here; Qt 5's only when its project was.
std::vector<Client> Clients() {
  std::vector<Client> clients = {{"Qt 6", ZXPIX_QT6_READ, ZXPIX_QT6_PLUGINS}};
  if (std::string(ZXPIX_QT5_READ).empty())
    std::cerr << "Note: no Qt 5 build (qtbase5-dev); only Qt 6 is read\n";
  else
    clients.push_back({"Qt 5", ZXPIX_QT5_READ, ZXPIX_QT5_PLUGINS});
  return clients;
}

// Runs a client with only the build's plug-ins added to Qt's own.
test::RunResult RunClient(const Client& client, const std::vector<std::string>& args) {
  setenv("QT_PLUGIN_PATH", client.plugins, 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<std::string> argv = {client.program};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::Run(argv);
}

// How the client is given the file.
enum class Given {
  kName,    // the file by its name
  kBuffer,  // its bytes without the name: told by the signature
  kPieces,  // a sequential device that gives 1000 bytes at a time, the extension the format
};

// Writes `bytes` to `path` and has the client read it as `given` into the PPM `out`.
test::RunResult ReadWith(const Client& client, const std::string& path, const Bytes& bytes,
                         Given given, const std::string& out) {
  test::WriteFile(path, bytes.data(), bytes.size());
  std::vector<std::string> args = {path, out};
  if (given == Given::kBuffer) args.insert(args.begin(), "--buffer");
  if (given == Given::kPieces) args.insert(args.begin(), {"--pieces", "1000"});
  return RunClient(client, args);
}

// A text screen: ink 2, then text and block graphics over two lines.
Bytes TextScreen() {
  Bytes bytes = {16, 2, 'Z', 'X', 13, 0x8F, 0x85, 17, 5};
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<std::uint8_t>(32 + i % 100));
  return bytes;
}

// A binary PPM as the clients write it.
test::DecodedImage ReadPpm(const std::string& path) {
  test::DecodedImage out;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int depth = 0;
  in >> magic >> out.width >> out.height >> depth;
  in.get();
  if (magic != "P6" || depth != 255) {
    out.error = "not a PPM";
    return out;
  }
  out.rgb.resize(3 * static_cast<std::size_t>(out.width) * out.height);
  in.read(reinterpret_cast<char*>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size()));
  if (!in) out.error = "short PPM";
  return out;
}

Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * seed) >> 3);
  return bytes;
}

TEST(QtImagePlugin, ReadsThePicturesThatZxpixConvertWrites) {
  test::TempDir dir;
  const Bytes card(test::Testcard().begin(), test::Testcard().end());
  const Bytes rings(test::Rings().begin(), test::Rings().end());
  Bytes border(4224);
  for (std::size_t i = 0; i < border.size(); ++i) border[i] = i % 5 ? 0x00 : 0x2A;
  // One cell of 8 pixel rows and an attribute: "chr$", 1 x 1 cells, 9 bytes a cell.
  const Bytes chr = {'c',  'h',  'r',  '$',  1,    1,    9,    0x81,
                     0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81, 0x57};
  const struct {
    std::string name;
    Bytes bytes;
    Given given = Given::kName;
  } cases[] = {
      {"card.scr", card},
      {"short.scr", Bytes(card.begin(), card.begin() + 3000)},
      {"ulaplus.scr", test::Join({rings, Pattern(64, 37)})},
      {"card.53c", Bytes(card.end() - 768, card.end())},
      {"framed.bsc", test::Join({rings, border})},
      // Told from .mc (the same size) by the name alone.
      {"colours.mlt", test::Join({Bytes(rings.begin(), rings.begin() + 6144), Pattern(6144, 11)})},
      {"modes.mg1", test::Join({{'M', 'G', 'H', 1, 1}, Pattern(19456 - 5, 29)})},
      {"cell.chr$", chr},
      {"cell.chr$", chr, Given::kBuffer},
      // Read to its end, not only what has arrived at the first read.
      {"card.scr", card, Given::kPieces},
      {"text.C", TextScreen(), Given::kPieces},
      // An extension that other files have too is read when the bytes fit.
      {"pair.img", test::Join({card, rings})},
      {"text.c", TextScreen()},
  };
  for (const Client& client : Clients()) {
    for (const auto& c : cases) {
      const std::string what = std::string(client.name) + " " + c.name;
      const std::string path = dir / c.name;
      const test::RunResult read = ReadWith(client, path, c.bytes, c.given, dir / "read.ppm");
      ASSERT_EQ(read.status, 0) << what << ": " << read.err;
      const test::DecodedImage got = ReadPpm(dir / "read.ppm");
      ASSERT_EQ(got.error, "") << what;

      const test::RunResult run =
          test::Run({ZXPIX_CONVERT, "--quiet", "-d", "24", "-o", dir / "png", path});
      ASSERT_EQ(run.status, 0) << what << ": " << run.err;
      const test::DecodedImage want =
          test::DecodePng(test::ReadFile(dir / ("png/" + c.name + ".png")));
      ASSERT_EQ(want.error, "") << what;
      EXPECT_EQ(got.width, want.width) << what;
      EXPECT_EQ(got.height, want.height) << what;
      EXPECT_TRUE(got.rgb == want.rgb) << what << ": other pixels than zxpix-convert's";
    }
  }
}

// "MZ", the offset 0x80 at 0x3C, and "PE\0\0" there: the start of a Windows program.
Bytes WindowsProgram() {
  Bytes bytes(20000);
  bytes[0] = 'M', bytes[1] = 'Z', bytes[0x3C] = 0x80;
  bytes[0x80] = 'P', bytes[0x81] = 'E';
  return bytes;
}

TEST(QtImagePlugin, RefusesWhatIsNotAPictureOfOurs) {
  test::TempDir dir;
  const Bytes card(test::Testcard().begin(), test::Testcard().end());
  const struct {
    std::string name;
    Bytes bytes;
    Given given = Given::kName;
  } cases[] = {
      {"empty.scr", {}},
      {"huge.scr", Bytes(kMostPictureBytes + 1, 0)},
      // Past the bound, however it arrives.
      {"huge.C", test::Join({TextScreen(), Bytes(kMostPictureBytes, 'a')}), Given::kPieces},
      // C source text with CR line ends, in UTF-8: no text screen.
      {"main.c", {'i', 'n', 't', 13, 'c', 'a', 'f', 0xC3, 0xA9, 13}},
      {"saver.scr", WindowsProgram()},
      // 200 x 200 cells cannot fit in 20 bytes.
      {"cut.chr$", {'c', 'h', 'r', '$', 200, 200, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"header.mg1", test::Join({{'M', 'G', 'H', 1, 1}, Bytes(300, 0)})},
      {"short.bsc", Bytes(11000, 0x47)},
      // Without a name, bytes without a signature are left to other formats' plug-ins.
      {"card.scr", card, Given::kBuffer},
  };
  for (const Client& client : Clients()) {
    for (const auto& c : cases) {
      const std::string what = std::string(client.name) + " " + c.name;
      const std::string path = dir / c.name;
      const test::RunResult read = ReadWith(client, path, c.bytes, c.given, dir / "read.ppm");
      EXPECT_EQ(read.status, 1) << what << ": " << read.err;
    }
  }
}

TEST(QtImagePlugin, OffersEveryFormatOfTheTableThatIsNoOtherTypesAndEveryPictureType) {
  std::ifstream xml(ZXPIX_MIME_PACKAGE);
  std::stringstream text;
  text << xml.rdbuf();
  const std::string mime = text.str();
  std::vector<std::string> types;
  const std::regex type(R"re(<mime-type type="(image/x-zx-[^"]+)")re");
  for (std::sregex_iterator t(mime.begin(), mime.end(), type), end; t != end; ++t)
    types.push_back((*t)[1]);
  ASSERT_FALSE(types.empty());

  for (const Client& client : Clients()) {
    const test::RunResult run = RunClient(client, {"--formats"});
    ASSERT_EQ(run.status, 0) << client.name << ": " << run.err;
    // Every extension of a format, written out, but those that other common types own (C
    // sources, manual pages, ...): programs offer the formats in their file filters.
    const char* const kOffered[] = {"scr", "hrg", "mg1",  "mg2", "mg4", "mg8", "ifl",  "mc4",
                                    "mlt", "bsc", "bmc4", "atr", "53c", "ch$", "chr$", "ch-",
                                    "hlr", "nxi", "sl2",  "slr", "rad", "sca", "s81",  "s80",
                                    "ss3", "ss4", "ssx",  "sxg", "grf", "bsp"};
    const char* const kWithheld[] = {"img", "mc", "3", "rgb", "stl", "c"};
    for (const char* extension : kOffered)
      EXPECT_NE(run.out.find(std::string("format ") + extension + "\n"), std::string::npos)
          << client.name << " lacks ." << extension;
    for (const char* extension : kWithheld)
      EXPECT_EQ(run.out.find(std::string("format ") + extension + "\n"), std::string::npos)
          << client.name << " offers ." << extension;
    for (const std::string& t : types)
      EXPECT_NE(run.out.find("type " + t + "\n"), std::string::npos)
          << client.name << " lacks " << t;
  }
}

}  // namespace
}  // namespace zxpix
