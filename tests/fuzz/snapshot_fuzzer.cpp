// Arbitrary bytes through the snapshot readers: ours of .sp, and libspectrum's of the others
// behind our checks. Byte 0 picks the extension the file is read under; the rest is the file.
// libspectrum is not built with AddressSanitizer, so the file is placed at the very end of a
// mapping followed by a page that cannot be touched: a read past its end crashes there too.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sources/Snapshot.h"
#include "zx/ZXImage.h"

namespace {

constexpr std::size_t kMaxFile = 1 << 20;

std::uint8_t* BufferEnd() {
  static std::uint8_t* end = [] {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = (kMaxFile + page - 1) / page * page;
    void* map =
        mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    auto* start = static_cast<std::uint8_t*>(map);
    if (mprotect(start + bytes, page, PROT_NONE) != 0) std::abort();
    return start + bytes;
  }();
  return end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kNames[] = {"f.sna", "f.z80", "f.szx", "f.sp", "f.snp", "f.zxs"};
  if (size < 1 || size - 1 > kMaxFile) return 0;
  const char* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  std::uint8_t* file = BufferEnd() - (size - 1);
  if (size > 1) std::memcpy(file, data + 1, size - 1);
  std::array<std::uint8_t, zxpix::kScreenBytes> screen;
  try {
    zxpix::snapshot::SnapshotScreen(name, file, size - 1, &screen);
  } catch (const zxpix::snapshot::Error&) {
  }
  return 0;
}
