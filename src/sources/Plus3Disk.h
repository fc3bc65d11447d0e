#pragma once

// +3 disks in the emulators' .dsk containers ("MV - CPCEMU Disk-File" and "EXTENDED CPC DSK
// File"): the container's tracks and sectors, and on them the +3DOS file system (a CP/M one:
// a directory of 32-byte entries naming allocation blocks).
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "zx/ZXImage.h"

namespace zxpix {

// A disk that is read right but holds no +3DOS file system we can read: an Amstrad CPC data or
// system disk, or one whose directory is on sectors that +3DOS would not use (copy protection).
// Worth a note, not a failure.
class NotPlus3Disk : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Walks the +3DOS directory of a .dsk over bytes that must outlive the reader, handing out the
// screens of its files: CODE files of 6912 bytes at 16384 (SCREEN$), headerless files of a
// screen's size that hold one, and the screens of snapshots kept as files (.sna, .z80, ...),
// read by the snapshot reader. Every track, sector and block is checked against the image
// before it is used; a file that fails a check is reported and the next files are read.
class Plus3DiskReader {
 public:
  enum class Step { kScreen, kDamage, kEnd };

  // Throws NotPlus3Disk as above, std::runtime_error when the container or the directory cannot
  // be read (no signature, a track table past the end, a directory sector missing).
  Plus3DiskReader(const std::uint8_t* data, std::size_t size);

  // kScreen fills `screen` and `origin` ("file 2, SCREEN.SCR" or "file 3, GAME.Z80, bank 5");
  // kDamage fills `damage` with the fault of one file.
  Step Next(std::array<std::uint8_t, kScreenBytes>* screen, std::string* origin,
            std::string* damage);

 private:
  struct Sector {
    std::uint8_t id;
    const std::uint8_t* data;
    std::size_t size;
  };
  struct File {
    std::string name;  // "NAME.EXT"
    std::uint8_t user;
    std::string key;  // user, name and extension as stored, without attribute bits
    // The directory entries of its extents, by extent number; null where one is missing.
    std::vector<const std::uint8_t*> extents;
  };

  // The 512-byte sector `number` of the data area, counted from the first sector of track 0;
  // throws std::runtime_error naming the track and sector when it is not in the image.
  const std::uint8_t* LogicalSector(std::size_t number) const;
  // Up to `most` bytes of `file` (none when it is longer and `too_long`), and its length by its
  // directory; throws std::runtime_error.
  std::vector<std::uint8_t> ReadFile(const File& file, std::size_t most, bool too_long,
                                     std::size_t* length) const;

  std::vector<std::vector<Sector>> tracks_;  // by cylinder * sides + side; empty: unformatted
  std::size_t sides_ = 1;
  std::size_t sectors_per_track_ = 9;
  std::uint8_t first_id_ = 1;
  std::size_t reserved_tracks_ = 1;
  std::size_t block_bytes_ = 1024;
  std::size_t directory_blocks_ = 2;
  std::size_t blocks_ = 0;  // allocation blocks on the disk
  std::vector<std::uint8_t> directory_;
  std::vector<File> files_;
  std::size_t next_ = 0;
};

}  // namespace zxpix
