#pragma once

#include <string>

#include "cli/Console.h"
#include "convert/ConvertOptions.h"

namespace zxpix::cli {

// Writes `out` as a PNG of the first picture that `in` holds, the loading screen of a tape
// included, rendered with `options` and shrunk to fit `side` x `side` pixels (ShrinkToFit).
// Reads only `in`, and nothing of it past that picture; `out` appears only when complete, or,
// when it is an empty file already (made by the caller, who may hold it open), is filled in place.
// Archive entry names that do not say their code page are read in `archive_charset`
// (SourceReader::SetArchiveCharset). Returns the exit status: 0 when written, 1 (each reason on
// `console`, nothing written) when `in` holds no picture or it cannot be read or written.
int WriteThumbnail(const std::string& in, const std::string& out, int side, TConvertOptions options,
                   const std::string& archive_charset, Console& console);

}  // namespace zxpix::cli
