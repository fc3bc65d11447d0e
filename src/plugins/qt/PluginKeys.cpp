// Writes the Qt image plug-ins' metadata: every extension of the format table that no other
// common type owns as a key, each with its MIME type from the package's MIME file (or one named
// after the format), so that a format added to the table is a key of the plug-ins at the next
// build.
//   zxpix-plugin-keys MIME_XML OUT_JSON
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zx/Formats.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zxpix-plugin-keys MIME_XML OUT_JSON\n";
    return 2;
  }
  std::ifstream xml(argv[1]);
  if (!xml) {
    std::cerr << "zxpix-plugin-keys: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(xml)), std::istreambuf_iterator<char>());
  // Each <mime-type type="image/..."> up to its end, and the "*.ext" globs inside it.
  std::map<std::string, std::string> type_of;
  const std::regex type_block(R"re(<mime-type type="(image/[^"]+)">([\s\S]*?)</mime-type>)re");
  const std::regex glob(R"re(<glob pattern="\*\.([^"]+)")re");
  for (std::sregex_iterator t(text.begin(), text.end(), type_block), end; t != end; ++t) {
    const std::string body = (*t)[2];
    for (std::sregex_iterator g(body.begin(), body.end(), glob); g != end; ++g)
      type_of.emplace((*g)[1], (*t)[1]);
  }

  std::vector<std::string> keys, types;
  std::set<std::string> seen;
  for (const zxpix::FormatRow& row : zxpix::FormatTable()) {
    // Extensions that other common files have too are no keys: programs build their file
    // filters from the keys. The plug-in still reads such files when name and bytes fit.
    std::istringstream shared(row.shared_extensions);
    for (std::string extension; shared >> extension;) seen.insert(extension);
    std::istringstream extensions(row.extensions);
    for (std::string extension; extensions >> extension;) {
      if (!seen.insert(extension).second) continue;
      const auto found = type_of.find(extension);
      keys.push_back(extension);
      types.push_back(found != type_of.end() ? found->second
                                             : std::string("image/x-zx-spectrum-") + row.key);
    }
  }
  std::ostringstream json;
  const auto list = [&json](const std::vector<std::string>& items) {
    for (std::size_t i = 0; i < items.size(); ++i)
      json << (i ? ", " : "") << '"' << items[i] << '"';
  };
  json << "{\n  \"Keys\": [";
  list(keys);
  json << "],\n  \"MimeTypes\": [";
  list(types);
  json << "]\n}\n";

  // Written only when it changes, so that the plug-ins are not built again for nothing.
  std::ifstream old(argv[2]);
  const std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  if (before == json.str()) return 0;
  std::ofstream out(argv[2], std::ios::trunc);
  out << json.str();
  if (!out.flush()) {
    std::cerr << "zxpix-plugin-keys: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
