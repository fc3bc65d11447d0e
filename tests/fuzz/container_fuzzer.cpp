// Arbitrary bytes through the source list: our tape readers and pulse decoder, libspectrum's
// snapshots and our .sp reader, our TR-DOS images, libarchive's archives and compressed files,
// and every picture format. Byte 0 picks the name the file is read under (the extension counts
// for identification); the rest is the file. Every picture handed out is loaded and decoded, so
// that its bytes are read in full.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/Render.h"
#include "sources/SourceReader.h"
#include "zx/ZXImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kNames[] = {
      "f.tap", "f.tzx", "f.pzx", "f.csw",  "f.sna", "f.z80", "f.szx", "f.sp",  "f.snp",
      "f.zxs", "f.trd", "f.scl", "f.gz",   "f.zip", "f.bz2", "f.scr", "f.7z",  "f.tar",
      "f.xz",  "f.img", "f.mg1", "f.bsc",  "f.ch$", "f.hrg", "f.mc",  "f.atr", "f.3",
      "f.ifl", "f.mc4", "f.mlt", "f.bmc4", "f.rar", "f.zst", "f.mg8"};
  if (size < 1) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  static zxpix::TZXImage image;
  zxpix::TConvertOptions options;
  options.FlashPhase = data[0] & 1;
  zxpix::SourceReader reader(name, std::vector<std::uint8_t>(data + 1, data + size));
  zxpix::SourceScreen screen;
  std::string message;
  zxpix::LoadInfo info;
  for (;;) {
    const auto step = reader.Next(&screen, &message);
    if (step == zxpix::SourceReader::Step::kEnd) break;
    if (step == zxpix::SourceReader::Step::kScreen && screen.bytes)
      zxpix::LoadSource(screen, options, image, &info);
  }
  return 0;
}
