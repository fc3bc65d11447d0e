// Arbitrary bytes through the archive reader over memory. Byte 0 picks the name the file is read
// under (it names the one entry of a compressed file, and decides nothing else); the rest is
// the file. Every entry is read to its end or to its problem.
#include <cstdint>
#include <string>

#include "sources/Archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kNames[] = {"f.zip", "f.7z",     "f.rar", "f.tar",
                                       "f.tgz", "f.scr.gz", "f.bz2", "f.xz"};
  if (size < 1) return 0;
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  try {
    zxpix::archive::ArchiveReader reader(name, data + 1, size - 1);
    zxpix::archive::Entry entry;
    while (reader.Next(&entry)) {
      if (!entry.problem.empty() && !entry.bytes.empty()) __builtin_trap();
    }
  } catch (const zxpix::archive::Error&) {
  }
  return 0;
}
