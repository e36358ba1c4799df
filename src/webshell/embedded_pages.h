// The local page table: Brotli-compressed pages keyed by absolute path.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webshell {

class EmbeddedPages {
 public:
  using Entry = std::pair<std::string, std::span<const std::uint8_t>>;

  EmbeddedPages() = default;
  explicit EmbeddedPages(std::vector<Entry> pages) : pages_(std::move(pages)) {}

  // The four page-source operations.
  void setup() {}
  // The decompressed page, or none when absent or not decodable.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  const std::vector<Entry>& iterate() const { return pages_; }
  std::vector<std::string> page_hashes(std::string_view key) const;

 private:
  std::vector<Entry> pages_;  // compressed bytes, constant data
  std::vector<std::string> global_hashes_;
  std::map<std::string, std::vector<std::string>, std::less<>> page_hashes_;
};

}  // namespace webshell
