#include "convert/ImageRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zxpix {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool IsImageName(const std::string& name) {
  const std::string ext = Lower(fs::path(name).extension().string());
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp";
}

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::int32_t Le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[1]} << 8 | p[0]);
}

// Fills the size (and for a PNG whether it animates) from the header; the reason when the
// bytes are no image of ours.
std::string ReadHeader(const std::vector<std::uint8_t>& b, RunRecord* r) {
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() >= 33 && std::memcmp(b.data(), kPng, 8) == 0) {
    // IHDR comes first: length, type, then width and height big-endian.
    r->width = static_cast<int>(Be32(&b[16]));
    r->height = static_cast<int>(Be32(&b[20]));
    // An animation's acTL comes before its first IDAT.
    for (std::size_t at = 8; at + 8 <= b.size();) {
      const std::uint32_t length = Be32(&b[at]);
      if (std::memcmp(&b[at + 4], "acTL", 4) == 0) r->animated = true;
      if (std::memcmp(&b[at + 4], "IDAT", 4) == 0 || length > b.size() - at - 8) break;
      at += 12 + std::size_t{length};
    }
    return {};
  }
  if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
    // BITMAPINFOHEADER's width and height at 18 and 22; a negative height is top-down.
    r->width = Le32(&b[18]);
    r->height = std::abs(Le32(&b[22]));
    return {};
  }
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    // Markers up to the frame header (SOF0-SOF15 but DHT, JPG and DAC), whose height and width
    // follow its length and precision.
    for (std::size_t at = 2; at + 9 <= b.size();) {
      if (b[at] != 0xFF) break;
      const std::uint8_t marker = b[at + 1];
      const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        r->height = b[at + 5] << 8 | b[at + 6];
        r->width = b[at + 7] << 8 | b[at + 8];
        return {};
      }
      at += 2 + length;
    }
    return "a JPEG file without a frame header";
  }
  return "not a PNG, JPEG or BMP image";
}

// "x.tzx.2" is picture 2 of x.tzx; "a.scr" is a.scr itself.
void NameSource(const std::string& stem, RunRecord* r) {
  const std::size_t dot = stem.rfind('.');
  const std::string last = dot == std::string::npos ? "" : stem.substr(dot + 1);
  const bool numbered =
      !last.empty() && last.size() <= 6 &&
      std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      stem.find('.') < dot;
  r->source = numbered ? stem.substr(0, dot) : stem;
  r->origin = numbered ? "picture " + last : "";
  const std::string ext = fs::path(r->source).extension().string();
  r->format = ext.empty() ? "image" : Lower(ext.substr(1));
}

RunRecord RecordOf(const std::string& path) {
  RunRecord r;
  r.output = path;
  const fs::path p(path);
  NameSource((p.parent_path() / p.stem()).string(), &r);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return FailureRecord(path, std::strerror(errno));
  if (const std::string reason = ReadHeader(bytes, &r); !reason.empty())
    return FailureRecord(path, reason);
  r.outcome = RunOutcome::kConverted;
  r.pixels_hash = BytesHash(bytes.data(), bytes.size());
  return r;
}

}  // namespace

std::vector<RunRecord> RecordsOfImages(const std::vector<std::string>& paths) {
  std::vector<RunRecord> records;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      if (!fs::exists(path, ec))
        records.push_back(FailureRecord(
            path, std::make_error_code(std::errc::no_such_file_or_directory).message()));
      else
        records.push_back(RecordOf(path));
      continue;
    }
    std::vector<std::string> found;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
      records.push_back(FailureRecord(path, ec.message()));
      continue;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) {
        records.push_back(FailureRecord(path, ec.message()));
        break;
      }
      if (it->is_regular_file(ec) && IsImageName(it->path().filename().string()))
        found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    for (const std::string& f : found) records.push_back(RecordOf(f));
  }
  return records;
}

}  // namespace zxpix
