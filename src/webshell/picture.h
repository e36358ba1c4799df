// 8-bit RGBA pixels, straight alpha, rows from top to bottom.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace webshell {

struct RgbaPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
  // Set when the pixels were decoded at run time; constant pictures leave it
  // empty and are referred to in place.
  std::shared_ptr<const std::vector<std::uint8_t>> storage;

  static RgbaPicture constant(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> px) {
    return {w, h, px, nullptr};
  }
  static RgbaPicture owned(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px) {
    auto store = std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
    return {w, h, std::span<const std::uint8_t>(*store), store};
  }
};

}  // namespace webshell
