// PNG decoding with libpng's classic interface. libpng reports errors by
// longjmp, so every step that can fail runs in a function whose frame holds
// no C++ object with a destructor; buffers are owned by the caller.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>

#include "webshell/tray.h"

namespace webshell {
namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
  char message[160];
};

void on_error(png_structp png, png_const_charp text) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  std::strncpy(reader->message, text, sizeof reader->message - 1);
  reader->message[sizeof reader->message - 1] = '\0';
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (reader->size - reader->pos < length) png_error(png, "PNG data cut short");
  std::memcpy(out, reader->data + reader->pos, length);
  reader->pos += length;
}

// Reads the header and asks libpng for 8-bit RGBA rows.
bool read_header(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height,
                 png_size_t* row_bytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  int depth = png_get_bit_depth(png, info);
  int colour = png_get_color_type(png, info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  *row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool read_rows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

struct ReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

Expected<RgbaPicture> decode_png_picture(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return fail("not a PNG file");
  Reader reader{bytes.data(), bytes.size(), 0, {}};
  ReadStruct rs;
  rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_error, on_warning);
  if (!rs.png) return fail("PNG decoder unavailable");
  rs.info = png_create_info_struct(rs.png);
  if (!rs.info) return fail("PNG decoder unavailable");
  png_set_read_fn(rs.png, &reader, on_read);

  png_uint_32 width = 0, height = 0;
  png_size_t row_bytes = 0;
  if (!read_header(rs.png, rs.info, &width, &height, &row_bytes)) {
    return fail(std::string("bad PNG: ") + reader.message);
  }
  if (row_bytes != std::size_t{width} * 4) return fail("bad PNG: unexpected row layout");
  if (height > std::numeric_limits<std::size_t>::max() / row_bytes) return fail("PNG too large");

  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  try {
    pixels.resize(row_bytes * height);
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    return fail("PNG too large");
  }
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
  if (!read_rows(rs.png, rows.data())) return fail(std::string("bad PNG: ") + reader.message);
  return RgbaPicture::owned(width, height, std::move(pixels));
}

}  // namespace webshell
