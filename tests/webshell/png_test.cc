#include <gtest/gtest.h>

#include <array>
#include <string>

#include "webshell/tray.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(Bytes& out, const char* type, const Bytes& body) {
  put32(out, static_cast<std::uint32_t>(body.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// zlib stream of stored (uncompressed) deflate blocks.
Bytes zlib_stored(const Bytes& data) {
  Bytes out = {0x78, 0x01};
  std::size_t at = 0;
  do {
    std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
    bool last = at + n == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(~n));
    out.push_back(static_cast<std::uint8_t>(~n >> 8));
    out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    at += n;
  } while (at < data.size());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : data) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, (b << 16) | a);
  return out;
}

struct Image {
  std::uint32_t width, height;
  int depth, colour;
  Bytes raw;  // packed scanlines without filter bytes
  bool interlaced = false;
  std::vector<std::pair<const char*, Bytes>> extra = {};  // PLTE, tRNS, ... before IDAT
};

int channels(int colour) { return std::array{1, 0, 3, 1, 2, 0, 4}[static_cast<std::size_t>(colour)]; }

// A minimal PNG encoder: filter "none" on every row; Adam7 for whole-byte pixels.
Bytes encode(const Image& im) {
  std::size_t row_bytes = (std::size_t{im.width} * channels(im.colour) * im.depth + 7) / 8;
  Bytes scan;
  if (!im.interlaced) {
    for (std::uint32_t y = 0; y < im.height; ++y) {
      scan.push_back(0);
      auto row = im.raw.begin() + static_cast<long>(y * row_bytes);
      scan.insert(scan.end(), row, row + static_cast<long>(row_bytes));
    }
  } else {
    std::size_t pixel = std::size_t(channels(im.colour)) * im.depth / 8;
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : passes) {
      if (static_cast<std::uint32_t>(p[0]) >= im.width) continue;
      for (std::uint32_t y = p[1]; y < im.height; y += p[3]) {
        scan.push_back(0);
        for (std::uint32_t x = p[0]; x < im.width; x += p[2]) {
          auto at = im.raw.begin() + static_cast<long>(y * row_bytes + x * pixel);
          scan.insert(scan.end(), at, at + static_cast<long>(pixel));
        }
      }
    }
  }
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, im.width);
  put32(ihdr, im.height);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(im.depth), static_cast<std::uint8_t>(im.colour), 0, 0,
                           static_cast<std::uint8_t>(im.interlaced ? 1 : 0)});
  put_chunk(out, "IHDR", ihdr);
  for (const auto& [type, body] : im.extra) put_chunk(out, type, body);
  put_chunk(out, "IDAT", zlib_stored(scan));
  put_chunk(out, "IEND", {});
  return out;
}

Bytes gradient_rgba(std::uint32_t w, std::uint32_t h) {
  Bytes px;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    px.insert(px.end(), {static_cast<std::uint8_t>(i * 9), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i * 3 + 1), static_cast<std::uint8_t>(100 + i)});
  }
  return px;
}

TEST(DecodePngTest, EveryFormatBecomesStraightRgba) {
  struct Case {
    const char* name;
    Image image;
    Bytes rgba;
  };
  const Bytes grad = gradient_rgba(5, 5);
  const Case cases[] = {
      {"rgba 8, rows top to bottom", {2, 2, 8, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {"rgb 8 with a transparent colour",
       {2, 1, 8, 2, {10, 20, 30, 1, 2, 3}, false, {{"tRNS", {0, 1, 0, 2, 0, 3}}}},
       {10, 20, 30, 255, 1, 2, 3, 0}},
      {"grey 8", {2, 1, 8, 0, {0, 200}}, {0, 0, 0, 255, 200, 200, 200, 255}},
      {"grey 1", {3, 1, 1, 0, {0xA0}}, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey 16", {2, 1, 16, 0, {0x80, 0x80, 0xFF, 0xFF}}, {128, 128, 128, 255, 255, 255, 255, 255}},
      {"grey and alpha 8", {1, 1, 8, 4, {77, 9}}, {77, 77, 77, 9}},
      {"palette 2 with alpha",
       {3, 1, 2, 3, {0x18}, false, {{"PLTE", {10, 11, 12, 20, 21, 22, 30, 31, 32}}, {"tRNS", {0}}}},
       {10, 11, 12, 0, 20, 21, 22, 255, 30, 31, 32, 255}},
      {"rgba 16", {1, 1, 16, 6, {0x12, 0x34, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80}}, {18, 255, 0, 128}},
      {"rgba 8 interlaced", {5, 5, 8, 6, grad, true}, grad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = webshell::decode_png_picture(encode(c.image));
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->width, c.image.width);
    EXPECT_EQ(picture->height, c.image.height);
    EXPECT_EQ(Bytes(picture->rgba.begin(), picture->rgba.end()), c.rgba);
  }
}

TEST(DecodePngTest, BrokenFilesAreErrors) {
  const Bytes good = encode({2, 2, 8, 6, Bytes(16, 7)});
  Bytes truncated(good.begin(), good.begin() + 45);
  Bytes bad_crc = good;
  bad_crc[29] ^= 0xFF;  // the IHDR checksum
  Bytes zero_width = encode({0, 2, 8, 6, {}});
  Bytes bad_data = good;
  bad_data[41] ^= 0xFF;  // inside the zlib stream: its checksum no longer holds
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
      {"signature only", Bytes(good.begin(), good.begin() + 8)},
      {"cut in the pixel data", truncated},
      {"header checksum", bad_crc},
      {"zero width", zero_width},
      {"corrupt pixel data", bad_data},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto picture = webshell::decode_png_picture(bytes);
    ASSERT_FALSE(picture);
    EXPECT_FALSE(picture.error().empty());
  }
}

}  // namespace
