// zxpix-convert: turns ZX Spectrum screen files into images from the command line.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "convert/ConvertOptions.h"
#include "convert/Render.h"
#include "output/BmpWriter.h"
#include "output/Error.h"

int main(int argc, char** argv) {
  using namespace zxpix;
  CLI::App app{"Convert ZX Spectrum screen files (.scr) into images.", "zxpix-convert"};
  TConvertOptions options;
  options.Format = fmtBMP;
  std::string format = "bmp";
  int depth = 24;
  std::string blur;
  int scanlines = -1;
  std::vector<std::string> files;
  const std::map<std::string, TBlurKind> kinds = {
      {"horizontal-wind", bkHorzWind}, {"vertical-wind", bkVertWind}, {"diagonal-down", bkDiagDown},
      {"diagonal-up", bkDiagUp},       {"diffuse", bkDiffuse},        {"smooth", bkSmooth}};
  app.add_option("-f,--format", format, "output format")->check(CLI::IsMember({"bmp"}));
  app.add_option("-d,--depth", depth, "pixel depth")->check(CLI::IsMember({24, 16, 8, 4}));
  app.add_option("-b,--blur", blur, "blur kind")->check(CLI::IsMember(kinds));
  app.add_option("-s,--scanlines", scanlines, "darken every second row, 0..255 (depth 24 only)")
      ->check(CLI::Range(0, 255));
  app.add_option("-o,--output-dir", options.DestDir,
                 "write into DIR instead of beside each source");
  app.add_option("FILE", files, "screen files")->required();
  CLI11_PARSE(app, argc, argv);

  options.PixelDepth = static_cast<TPixelDepth>(depth);
  if (!blur.empty()) {
    options.BlurOn = true;
    options.BlurKind = kinds.at(blur);
  }
  if (scanlines >= 0) {
    if (depth != 24) {
      std::fprintf(stderr, "zxpix-convert: --scanlines needs depth 24\n");
      return 2;
    }
    options.ScanlinesOn = true;
    options.ScanlineLevel = scanlines;
  }
  options.SameDir = options.DestDir.empty();

  TZXImage screen;
  WorkBitmap bitmap;
  bitmap.SetPixelDepth(options.PixelDepth);
  int failed = 0;
  for (const std::string& file : files) {
    LoadInfo info;
    screen.Data.fill(0);
    if (!RenderScreen(file, options, screen, bitmap, &info)) {
      std::fprintf(stderr, "zxpix-convert: %s: %s\n", file.c_str(), info.error.c_str());
      ++failed;
      continue;
    }
    const std::string out = OutputPath(file, options);
    try {
      WriteBmp(bitmap, out);
      std::printf("%s\n", out.c_str());
    } catch (const ConvertError& e) {
      std::fprintf(stderr, "zxpix-convert: %s: %s\n", file.c_str(), e.what());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
