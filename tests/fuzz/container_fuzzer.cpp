// Arbitrary bytes through the container readers: libspectrum's tapes and snapshots, our TR-DOS
// images, compressed files. Byte 0 picks the name the file is read under (the extension counts
// for identification); the rest is the file. Every screen handed out is decoded, so that its
// bytes are read in full.
#include <cstdint>
#include <string>
#include <vector>

#include "sources/Container.h"
#include "zx/ZXImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kNames[] = {"f.tap", "f.tzx", "f.pzx", "f.csw", "f.sna", "f.z80",
                                       "f.szx", "f.sp",  "f.snp", "f.zxs", "f.trd", "f.scl",
                                       "f.gz",  "f.zip", "f.bz2", "f.scr"};
  if (size < 1) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  static zxpix::TZXImage image;
  try {
    zxpix::ContainerReader reader(name, std::vector<std::uint8_t>(data + 1, data + size));
    zxpix::ContainedScreen screen;
    std::string damage;
    for (;;) {
      const auto step = reader.Next(&screen, &damage);
      if (step == zxpix::ContainerReader::Step::kEnd) break;
      if (step == zxpix::ContainerReader::Step::kScreen) {
        image.Data = screen.bytes;
        image.Decode();
      }
    }
  } catch (const zxpix::ContainerError&) {
  }
  return 0;
}
