// Parse time per URL: the conformance inputs (with their bases) and a list
// of everyday web addresses. The "per_url" counter is the time per URL.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "weburl/url.h"

namespace {

void count_urls(benchmark::State& state, std::size_t urls) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls));
  state.counters["per_url"] = benchmark::Counter(
      static_cast<double>(urls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Input {
  std::string text;
  std::optional<weburl::Url> base;
};

// Inputs of urltestdata.json, each with its base parsed once up front.
const std::vector<Input>& conformance_inputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> out;
    std::ifstream in(std::string(QUORVEL_TESTDATA_DIR) + "/wpt/urltestdata.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (const auto& test : nlohmann::json::parse(text.str())) {
      if (!test.is_object()) continue;
      Input input{test["input"], std::nullopt};
      if (!test["base"].is_null()) {
        auto base = weburl::parse(test["base"].get<std::string>());
        if (!base) continue;
        input.base = std::move(base).value();
      }
      out.push_back(std::move(input));
    }
    return out;
  }();
  return inputs;
}

const std::vector<std::string> kTypical = {
    "https://www.example.com/",
    "https://www.example.com/index.html",
    "http://example.org/search?q=url+parser&lang=en",
    "https://app.talmeric.com/desktop-auth?token=eyJhbGciOiJIUzI1NiJ9.e30.abc123",
    "https://news.example.co.uk/world/2024/05/17/story-title-with-words",
    "https://cdn.example.net/assets/js/app.3f9a1c.min.js",
    "https://cdn.example.net/img/logo@2x.png?v=42",
    "https://api.example.com/v2/users/12345/repos?per_page=100&page=3",
    "https://user:secret@example.com:8443/private/area",
    "http://localhost:3000/",
    "http://127.0.0.1:8080/health",
    "http://[::1]:5173/src/main.ts",
    "https://example.com/path/../other/./file.txt",
    "https://example.com/a%20b/c%2Fd?x=%E2%82%AC#frag",
    "https://m.example.com/watch?v=dQw4w9WgXcQ&t=43s",
    "https://shop.example.de/produkte/k%C3%BCche/t%C3%B6pfe?sort=preis",
    "https://b\u00fccher.example/katalog",
    "https://\u4f8b\u3048.\u30c6\u30b9\u30c8/\u30d1\u30b9",
    "https://docs.example.io/en/latest/reference/api.html#section-3.2",
    "https://www.example.com/search?q=caf\u00e9&hl=fr",
    "wss://stream.example.com:443/socket?room=lobby",
    "ftp://ftp.example.org/pub/file.tar.gz",
    "file:///home/user/Documents/report.pdf",
    "file:///C:/Users/someone/Desktop/notes.txt",
    "mailto:someone@example.com?subject=Hello",
    "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==",
    "blob:https://example.com/550e8400-e29b-41d4-a716-446655440000",
    "javascript:void(0)",
    "about:blank",
    "https://EXAMPLE.COM/UPPER/Case/Path?Query=Value#Fragment",
    "https://sub.sub2.sub3.example.com/very/long/path/with/many/segments/to/walk/through/index.php",
};

void BM_ParseConformanceInputs(benchmark::State& state) {
  const auto& inputs = conformance_inputs();
  for (auto _ : state) {
    for (const Input& input : inputs) {
      auto url = weburl::parse(input.text, input.base ? &*input.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  count_urls(state, inputs.size());
}
BENCHMARK(BM_ParseConformanceInputs);

void BM_ParseTypicalAddresses(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : kTypical) {
      auto url = weburl::parse(text);
      benchmark::DoNotOptimize(url);
    }
  }
  count_urls(state, kTypical.size());
}
BENCHMARK(BM_ParseTypicalAddresses);

// Parse and serialize, as a caller that wants the normalised text does.
void BM_ParseAndHrefTypicalAddresses(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& text : kTypical) {
      auto url = weburl::parse(text);
      if (url) benchmark::DoNotOptimize(url->href());
    }
  }
  count_urls(state, kTypical.size());
}
BENCHMARK(BM_ParseAndHrefTypicalAddresses);

}  // namespace
