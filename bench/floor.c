/* The least work that converting a folder of screens can take: read 6912 bytes, decode to RGB,
 * hand the rows to zlib or libjpeg-turbo (or lay out a 24-bit BMP), write the bytes. One
 * thread, no options, no temporary files. The batch harness compares zxpix-convert with it.
 *
 *   zxpix-floor png LEVEL|jpg|bmp INDIR OUTDIR
 */
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <jpeglib.h>
#include <zlib.h>

enum { W = 256, H = 192, SCREEN = 6912 };

static void decode(const uint8_t* s, uint8_t* rgb) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t a = s[6144 + 32 * (y / 8) + x];
      const uint8_t p = s[2048 * (y / 64) + 256 * (y % 8) + 32 * ((y / 8) % 8) + x];
      const int level = (a & 0x40) ? 254 : 198;
      for (int i = 0; i < 8; ++i) {
        const int c = (p & (0x80 >> i)) ? (a & 7) : ((a >> 3) & 7);
        uint8_t* o = rgb + 3 * (W * y + 8 * x + i);
        o[0] = (c & 2) ? level : 0;
        o[1] = (c & 4) ? level : 0;
        o[2] = (c & 1) ? level : 0;
      }
    }
}

static void put32be(uint8_t* p, uint32_t v) {
  p[0] = v >> 24; p[1] = v >> 16; p[2] = v >> 8; p[3] = v;
}

static void chunk(FILE* f, const char* type, const uint8_t* data, uint32_t size) {
  uint8_t head[8];
  put32be(head, size);
  memcpy(head + 4, type, 4);
  uLong crc = crc32(crc32(0, (const Bytef*)type, 4), data, size);
  uint8_t tail[4];
  put32be(tail, (uint32_t)crc);
  fwrite(head, 1, 8, f);
  fwrite(data, 1, size, f);
  fwrite(tail, 1, 4, f);
}

static uint8_t filtered[H * (1 + 3 * W)];
static uint8_t compressed[2 * sizeof filtered];

static void write_png(FILE* f, const uint8_t* rgb, int level) {
  for (int y = 0; y < H; ++y) {
    uint8_t* o = filtered + y * (1 + 3 * W);
    const uint8_t* r = rgb + 3 * W * y;
    o[0] = 1;
    for (int i = 0; i < 3 * W; ++i) o[1 + i] = (uint8_t)(r[i] - (i >= 3 ? r[i - 3] : 0));
  }
  z_stream z;
  memset(&z, 0, sizeof z);
  deflateInit(&z, level);
  z.next_in = filtered;
  z.avail_in = sizeof filtered;
  z.next_out = compressed;
  z.avail_out = sizeof compressed;
  deflate(&z, Z_FINISH);
  const uint32_t size = (uint32_t)z.total_out;
  deflateEnd(&z);
  static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  uint8_t ihdr[13] = {0, 0, 1, 0, 0, 0, 0, 192, 8, 2, 0, 0, 0};
  fwrite(sig, 1, 8, f);
  chunk(f, "IHDR", ihdr, 13);
  chunk(f, "IDAT", compressed, size);
  chunk(f, "IEND", NULL, 0);
}

static void write_jpg(FILE* f, uint8_t* rgb) {
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* mem = NULL;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = W;
  c.image_height = H;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < H) {
    JSAMPROW row = rgb + 3 * W * c.next_scanline;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  fwrite(mem, 1, size, f);
  jpeg_destroy_compress(&c);
  free(mem);
}

static void write_bmp(FILE* f, const uint8_t* rgb) {
  uint8_t head[54] = {'B', 'M'};
  const uint32_t image = 3 * W * H, fields[] = {54 + image, 0, 54, 40, W, H};
  memcpy(head + 2, fields, sizeof fields); /* little-endian machine */
  head[26] = 1;
  head[28] = 24;
  memcpy(head + 34, &image, 4);
  static uint8_t bgr[3 * W * H];
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* s = rgb + 3 * (W * (H - 1 - y) + x);
      uint8_t* d = bgr + 3 * (W * y + x);
      d[0] = s[2]; d[1] = s[1]; d[2] = s[0];
    }
  fwrite(head, 1, 54, f);
  fwrite(bgr, 1, sizeof bgr, f);
}

int main(int argc, char** argv) {
  const int png = argc == 5 && strcmp(argv[1], "png") == 0;
  if (!(png || (argc == 4 && (!strcmp(argv[1], "jpg") || !strcmp(argv[1], "bmp"))))) {
    fprintf(stderr, "usage: zxpix-floor png LEVEL|jpg|bmp INDIR OUTDIR\n");
    return 2;
  }
  const char* format = argv[1];
  const int level = png ? atoi(argv[2]) : 0;
  const char* in = argv[png ? 3 : 2];
  const char* out = argv[png ? 4 : 3];
  DIR* d = opendir(in);
  if (!d) { perror(in); return 1; }
  static uint8_t screen[SCREEN], rgb[3 * W * H];
  char path[4096];
  int n = 0;
  for (struct dirent* e; (e = readdir(d)) != NULL;) {
    const size_t len = strlen(e->d_name);
    if (len < 4 || strcmp(e->d_name + len - 4, ".scr") != 0) continue;
    snprintf(path, sizeof path, "%s/%s", in, e->d_name);
    FILE* f = fopen(path, "rb");
    if (!f) continue;
    memset(screen, 0, sizeof screen);
    fread(screen, 1, SCREEN, f);
    fclose(f);
    decode(screen, rgb);
    snprintf(path, sizeof path, "%s/%s.%s", out, e->d_name, format);
    f = fopen(path, "wb");
    if (!f) { perror(path); return 1; }
    if (png) write_png(f, rgb, level);
    else if (format[0] == 'j') write_jpg(f, rgb);
    else write_bmp(f, rgb);
    fclose(f);
    ++n;
  }
  closedir(d);
  printf("%d\n", n);
  return 0;
}
