#include "sources/Rzx.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "sources/FileKinds.h"
#include "sources/Snapshot.h"
#include "zx/Files.h"

namespace zxpix {
namespace {

constexpr std::size_t kHeaderBytes = 10;      // "RZX!", major, minor, 32-bit flags
constexpr std::size_t kBlockHeaderBytes = 5;  // id, 32-bit length of the whole block
constexpr std::uint8_t kSnapshotBlock = 0x30;
constexpr std::size_t kSnapshotHeaderBytes = 12;  // flags, extension "z80\0", length
constexpr std::uint32_t kExternal = 1;            // flags: the snapshot is a file named here
constexpr std::uint32_t kCompressed = 2;          // flags: zlib
// Far more than any snapshot of a Spectrum, whatever a block says it unpacks to.
constexpr std::size_t kMostSnapshotBytes = std::size_t{2} << 20;

std::uint32_t Long(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

RzxReader::RzxReader(const std::uint8_t* data, std::size_t size)
    : data_(data), size_(size), at_(kHeaderBytes) {
  if (!StartsWith(data, size, SignatureOf(FileKind::kRzx)))
    throw std::runtime_error("no RZX! signature");
  if (size < kHeaderBytes) throw std::runtime_error("its header is cut short");
}

RzxReader::Step RzxReader::Next(std::array<std::uint8_t, kScreenBytes>* screen, std::string* origin,
                                std::string* damage) {
  while (at_ < size_) {
    ++block_;
    const std::string where = "block " + std::to_string(block_) + " at byte " + std::to_string(at_);
    if (size_ - at_ < kBlockHeaderBytes)
      throw std::runtime_error(where + " runs past the end of the file");
    const std::uint8_t* block = data_ + at_;
    const std::size_t length = Long(block + 1);
    if (length < kBlockHeaderBytes)
      throw std::runtime_error(where + " has a length of " + std::to_string(length));
    if (length > size_ - at_) throw std::runtime_error(where + " runs past the end of the file");
    at_ += length;
    if (block[0] != kSnapshotBlock) continue;
    const std::string label =
        "snapshot " + std::to_string(++snapshot_) + " (block " + std::to_string(block_) + ")";
    if (length < kBlockHeaderBytes + kSnapshotHeaderBytes) {
      *damage = label + " is cut short";
      return Step::kDamage;
    }
    const std::uint8_t* head = block + kBlockHeaderBytes;
    const std::uint32_t flags = Long(head);
    if (flags & kExternal) continue;  // kept in a file of its own
    std::string extension(reinterpret_cast<const char*>(head + 4), 4);
    extension.resize(extension.find('\0') == std::string::npos ? 4 : extension.find('\0'));
    const auto kind = KindByExtension(FileFamily::kSnapshot, "snapshot." + extension);
    if (!kind || *kind == FileKind::kRzx) {
      *damage = label + ": a snapshot of no kind that zxpix reads (\"" + extension + "\")";
      return Step::kDamage;
    }
    const std::size_t unpacked = Long(head + 8);
    const std::uint8_t* body = head + kSnapshotHeaderBytes;
    const std::size_t stored = length - kBlockHeaderBytes - kSnapshotHeaderBytes;
    std::vector<std::uint8_t> inflated;
    if (flags & kCompressed) {
      if (unpacked > kMostSnapshotBytes) {
        *damage =
            label + " unpacks to " + std::to_string(unpacked) + " bytes, more than any snapshot";
        return Step::kDamage;
      }
      // One byte more than it says, to tell a snapshot that is longer.
      inflated.resize(unpacked + 1);
      uLongf out = inflated.size();
      uLong in = stored;
      const int status = uncompress2(inflated.data(), &out, body, &in);
      if ((status != Z_OK && status != Z_BUF_ERROR) || out != unpacked) {
        *damage = label + ": its compressed data does not unpack to the " +
                  std::to_string(unpacked) + " bytes it says";
        return Step::kDamage;
      }
      inflated.resize(out);
      body = inflated.data();
    } else if (stored < unpacked) {
      *damage = label + " holds " + std::to_string(stored) + " of its " + std::to_string(unpacked) +
                " bytes";
      return Step::kDamage;
    }
    try {
      const int bank = snapshot::SnapshotScreen(
          *kind, body, (flags & kCompressed) ? inflated.size() : unpacked, screen);
      *origin = label + ", bank " + std::to_string(bank);
      return Step::kScreen;
    } catch (const snapshot::Error& e) {
      *damage = label + ": " + e.what();
      return Step::kDamage;
    }
  }
  return Step::kEnd;
}

}  // namespace zxpix
