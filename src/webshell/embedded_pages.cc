#include "webshell/embedded_pages.h"

#include <brotli/decode.h>

#include <memory>

namespace webshell {
namespace {

// The whole buffer must be one complete Brotli stream; anything else
// (truncated, corrupt, trailing bytes) is not a page.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> in) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out(in.size() * 4 + 1024);
  std::size_t avail_in = in.size();
  const std::uint8_t* next_in = in.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t avail_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                          &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return std::nullopt;
      out.resize(written);
      return out;
    }
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
    out.resize(out.size() * 2);
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedPages::get(std::string_view key) const {
  for (const auto& [k, bytes] : pages_) {
    if (k == key) return decompress(bytes);
  }
  return std::nullopt;
}

std::vector<std::string> EmbeddedPages::page_hashes(std::string_view key) const {
  std::vector<std::string> hashes = global_hashes_;
  if (auto it = page_hashes_.find(key); it != page_hashes_.end()) {
    hashes.insert(hashes.end(), it->second.begin(), it->second.end());
  }
  return hashes;
}

}  // namespace webshell
