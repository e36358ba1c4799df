#include "context/pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "webshell/tray.h"

namespace {

using quorvel::context::default_window_icon;
using quorvel::context::embedded_pages;
using quorvel::context::tray_png;

std::string read_file(const std::string& relative) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(EmbeddedPagesTest, HoldsBothPagesCompressedInOrder) {
  auto pages = embedded_pages();
  const auto& entries = pages.iterate();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "/index.html");
  EXPECT_EQ(entries[1].first, "/about.html");
  for (const auto& [key, stored] : entries) {
    auto page = pages.get(key);
    ASSERT_TRUE(page) << key;
    EXPECT_LT(stored.size(), page->size()) << key << " is stored uncompressed";
    EXPECT_TRUE(pages.page_hashes(key).empty());
  }
  EXPECT_FALSE(pages.get("/missing.html"));
  EXPECT_FALSE(pages.get("/Index.html"));
}

TEST(EmbeddedPagesTest, PagesDecompressToTheSourceFiles) {
  auto pages = embedded_pages();
  EXPECT_EQ(as_text(*pages.get("/index.html")), read_file("web/index.html"));
  EXPECT_EQ(as_text(*pages.get("/about.html")), read_file("web/about.html"));
}

// Both pages: UTF-8 without BOM, CR LF after every line, self-contained.
TEST(EmbeddedPagesTest, PagesFollowTheHouseConventions) {
  for (const char* name : {"web/index.html", "web/about.html"}) {
    SCOPED_TRACE(name);
    std::string page = read_file(name);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>\r\n<html lang=\"ca\">\r\n", 0), 0u);
    ASSERT_GE(page.size(), 2u);
    EXPECT_EQ(page.substr(page.size() - 2), "\r\n");
    for (std::size_t i = 0; i < page.size(); ++i) {
      if (page[i] == '\n') {
        ASSERT_TRUE(i > 0 && page[i - 1] == '\r') << "bare LF at " << i;
      }
      if (page[i] == '\r') {
        ASSERT_TRUE(i + 1 < page.size() && page[i + 1] == '\n') << "bare CR at " << i;
      }
    }
    EXPECT_NE(page.find("<meta charset=\"UTF-8\">"), std::string::npos);
    for (const char* banned : {"<script", "<form", "<link", "<img", "<iframe", "src=", "@import", "url("}) {
      EXPECT_EQ(page.find(banned), std::string::npos) << banned;
    }
  }
  std::string about = read_file("web/about.html");
  EXPECT_NE(about.find("<div class=\"version\" id=\"version\">Versi\xC3\xB3 1.0.0</div>"), std::string::npos);
  EXPECT_NE(about.find("<a href=\"https://quorvel.app\" target=\"_blank\">quorvel.app</a>"),
            std::string::npos);
}

std::string path_data(const std::string& text) {
  auto at = text.find(" d=\"");
  if (at == std::string::npos) return {};
  at += 4;
  return text.substr(at, text.find('"', at) - at);
}

// The About page draws the same mark that the icons are made from.
TEST(EmbeddedPagesTest, AboutPageShowsTheMark) {
  std::string mark = path_data(read_file("icons/mark.svg"));
  ASSERT_FALSE(mark.empty());
  EXPECT_EQ(path_data(read_file("web/about.html")), mark);
}

TEST(TrayPictureTest, IsTheIconsPngAndDecodesTo32By32) {
  auto png = tray_png();
  std::string file = read_file("icons/tray.png");
  ASSERT_EQ(std::string(png.begin(), png.end()), file);
  // IHDR: 8-bit, colour type 6, not interlaced; a background colour chunk.
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 6);
  EXPECT_EQ(png[28], 0);
  EXPECT_NE(file.find("bKGD"), std::string::npos);

  auto picture = webshell::decode_png_picture(png);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->width, 32u);
  EXPECT_EQ(picture->height, 32u);
  EXPECT_EQ(picture->rgba.size(), 4096u);
}

TEST(WindowIconTest, IsTheGreyMasterInRgba) {
  auto icon = default_window_icon();
  EXPECT_EQ(icon.width, 256u);
  EXPECT_EQ(icon.height, 256u);
  ASSERT_EQ(icon.rgba.size(), 262144u);
  EXPECT_EQ(icon.storage, nullptr);  // constant data, used in place
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    ASSERT_TRUE(icon.rgba[i] == icon.rgba[i + 1] && icon.rgba[i] == icon.rgba[i + 2]) << "pixel " << i / 4;
  }

  std::string master = read_file("icons/icon-256-ga.png");
  auto decoded = webshell::decode_png_picture(
      std::span(reinterpret_cast<const std::uint8_t*>(master.data()), master.size()));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(std::equal(icon.rgba.begin(), icon.rgba.end(), decoded->rgba.begin(), decoded->rgba.end()));
}

TEST(WindowIconTest, ShowsAWhiteMarkOnADarkRoundedSquare) {
  auto icon = default_window_icon();
  auto pixel = [&](int x, int y) {
    auto at = static_cast<std::size_t>(y * 256 + x) * 4;
    return std::pair<int, int>(icon.rgba[at], icon.rgba[at + 3]);  // grey, alpha
  };
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}}) {
    EXPECT_EQ(pixel(x, y).second, 0) << "corner " << x << "," << y;
  }
  EXPECT_EQ(pixel(128, 4), (std::pair{0x11, 255}));    // background near the top edge
  EXPECT_EQ(pixel(128, 128), (std::pair{255, 255}));   // the centre dot
  EXPECT_EQ(pixel(128, 250), (std::pair{0x11, 255}));
}

}  // namespace
