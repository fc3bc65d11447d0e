#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zxpix::test {

// A big-endian 32-bit number, as PNG stores them.
inline std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> framed;  // length, type, data and CRC as they stand in the file
};

// Splits a PNG file into its chunks, checking the signature and every CRC on the way (a
// mismatch fails the test that called it).
inline std::vector<PngChunk> ParsePngChunks(const std::vector<std::uint8_t>& png) {
  static const std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<PngChunk> chunks;
  if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
    ADD_FAILURE() << "no PNG signature";
    return chunks;
  }
  for (std::size_t pos = 8; pos < png.size();) {
    if (png.size() - pos < 12 || png.size() - pos - 12 < Be32(&png[pos])) {
      ADD_FAILURE() << "truncated chunk at " << pos;
      break;
    }
    const std::size_t length = Be32(&png[pos]);
    PngChunk c;
    c.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    c.data.assign(png.begin() + pos + 8, png.begin() + pos + 8 + length);
    c.framed.assign(png.begin() + pos, png.begin() + pos + 12 + length);
    const uLong crc = crc32(0L, &png[pos + 4], static_cast<uInt>(4 + length));
    EXPECT_EQ(Be32(&png[pos + 8 + length]), crc) << c.type << " chunk at " << pos;
    chunks.push_back(std::move(c));
    pos += 12 + length;
  }
  return chunks;
}

// Frame k of an animated PNG (0 the IDAT image) as a still PNG of its own, for a still decoder:
// the chunks before the animation control, then the frame's data, without the sequence numbers
// of fdAT, as one IDAT.
inline std::vector<std::uint8_t> StillFrame(const std::vector<PngChunk>& chunks, int k) {
  std::vector<std::uint8_t> png = {137, 80, 78, 71, 13, 10, 26, 10}, data;
  int controls = -1;
  for (const PngChunk& c : chunks) {
    if (c.type == "IHDR" || c.type == "PLTE")
      png.insert(png.end(), c.framed.begin(), c.framed.end());
    if (c.type == "fcTL") ++controls;
    if (controls != k) continue;
    if (c.type == "IDAT") data.insert(data.end(), c.data.begin(), c.data.end());
    if (c.type == "fdAT") data.insert(data.end(), c.data.begin() + 4, c.data.end());
  }
  const auto append = [&png](const char* type, const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> framed(8);
    for (int i = 0; i < 4; ++i) framed[i] = static_cast<std::uint8_t>(bytes.size() >> (24 - 8 * i));
    std::memcpy(framed.data() + 4, type, 4);
    framed.insert(framed.end(), bytes.begin(), bytes.end());
    const uLong crc = crc32(0L, framed.data() + 4, static_cast<uInt>(4 + bytes.size()));
    for (int i = 0; i < 4; ++i) framed.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
    png.insert(png.end(), framed.begin(), framed.end());
  };
  append("IDAT", data);
  append("IEND", {});
  return png;
}

}  // namespace zxpix::test
