#include "sources/FileKinds.h"

#include <algorithm>
#include <array>

#include "zx/Files.h"

namespace zxpix {

const char* KindName(FileKind kind) {
  for (const FileKindRow& row : kFileKindRows)
    if (row.kind == kind) return row.what;
  return "";
}

std::optional<FileKind> KindBySignature(FileFamily family, const std::uint8_t* head,
                                        std::size_t size) {
  for (const FileKindRow& row : kFileKindRows)
    if (row.family == family && !row.signature.empty() &&
        StartsWith(head, size, row.signature, row.offset) && (!row.fits || row.fits(head, size)))
      return row.kind;
  return std::nullopt;
}

std::optional<FileKind> KindByExtension(FileFamily family, std::string_view name) {
  const std::string extension = LowerExtension(name);
  if (extension.empty()) return std::nullopt;
  for (const FileKindRow& row : kFileKindRows)
    if (row.family == family && row.extension == extension) return row.kind;
  return std::nullopt;
}

std::optional<FileKind> KindIn(FileFamily family, std::string_view name, const std::uint8_t* head,
                               std::size_t size) {
  if (const auto kind = KindBySignature(family, head, size)) return kind;
  return KindByExtension(family, name);
}

const std::vector<std::string_view>& LastExtensionsOf(FileFamily family) {
  static const auto kLists = [] {
    std::array<std::vector<std::string_view>, 5> lists;
    for (const FileKindRow& row : kFileKindRows) {
      if (row.extension.empty()) continue;
      const std::string_view last = row.extension.substr(row.extension.find_last_of('.') + 1);
      std::vector<std::string_view>& list = lists[static_cast<std::size_t>(row.family)];
      if (std::find(list.begin(), list.end(), last) == list.end()) list.push_back(last);
    }
    return lists;
  }();
  return kLists[static_cast<std::size_t>(family)];
}

}  // namespace zxpix
