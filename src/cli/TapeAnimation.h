#pragma once

#include <string>

#include "cli/Console.h"
#include "convert/ConvertOptions.h"
#include "emu/Spectrum48.h"

namespace zxpix::cli {

// --loading-animation: writes the tape at `path` loading in the machine booted from `rom` as an
// animation of LoadingFrames at `speed`, named after the tape with ".loading" before the
// extension (game.tzx.loading.png) in `output_dir`, or beside the tape when that is empty: a GIF
// with options.Format GIF, else a PNG. A file of that name is kept with `replace` off. Returns
// false, the reason on `console` as "zxpix-convert: PATH: reason", when the tape cannot be read,
// shows nothing or the animation cannot be written; a file that is no tape is left alone.
bool WriteTapeAnimation(const std::string& path, const emu::Rom& rom, int speed,
                        TConvertOptions options, const std::string& output_dir, bool replace,
                        Console& console);

}  // namespace zxpix::cli
