// Runs URL Pattern conformance data in the web-platform-tests format
// (urlpatterntestdata.json): the sample in the shared test data by default,
// or the file named by WEBURL_URLPATTERN_DATA.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "weburl/url.h"
#include "weburl/url_pattern.h"

namespace {

using nlohmann::json;
using weburl::Component;
using weburl::UrlPattern;
using weburl::UrlPatternInit;

constexpr const char* kNames[] = {"protocol", "username", "password", "hostname",
                                  "port",     "pathname", "search",   "hash"};

// Components that, when given in an init, make the later ones default to
// "*" instead of coming from the base URL.
const std::map<std::string, std::vector<std::string>> kEarlier = {
    {"protocol", {}},
    {"username", {}},
    {"password", {}},
    {"hostname", {"protocol"}},
    {"port", {"protocol", "hostname"}},
    {"pathname", {"protocol", "hostname", "port"}},
    {"search", {"protocol", "hostname", "port", "pathname"}},
    {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
};

std::optional<std::string>* member(UrlPatternInit& init, const std::string& key) {
  if (key == "protocol") return &init.protocol;
  if (key == "username") return &init.username;
  if (key == "password") return &init.password;
  if (key == "hostname") return &init.hostname;
  if (key == "port") return &init.port;
  if (key == "pathname") return &init.pathname;
  if (key == "search") return &init.search;
  if (key == "hash") return &init.hash;
  if (key == "baseURL") return &init.base_url;
  return nullptr;
}

UrlPatternInit to_init(const json& object) {
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    if (auto* m = member(init, key); m && value.is_string()) *m = value.get<std::string>();
  }
  return init;
}

// JavaScript truthiness of a JSON value, as the original harness reads it.
bool truthy(const json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) return !v.get<std::string>().empty();
  return true;
}

std::string base_component(const weburl::Url& url, const std::string& name) {
  if (name == "protocol") return url.scheme();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.query().value_or("");
  if (name == "hash") return url.fragment().value_or("");
  return url.username();
}

class Case {
 public:
  explicit Case(const json& entry) : e_(entry) {}

  // Empty when the case passed; otherwise what went wrong.
  std::string run() {
    const json& pattern = e_.at("pattern");
    const bool expect_error = e_.contains("expected_obj") && e_["expected_obj"] == "error";
    auto compiled = compile(pattern);
    if (expect_error) {
      return compiled ? "pattern compiled, error expected" : "";
    }
    if (!compiled) return "pattern did not compile: " + compiled.error().message;
    const UrlPattern& p = compiled.value();
    if (std::string why = check_components(pattern, p); !why.empty()) return why;
    if (!e_.contains("inputs")) return "";
    return check_match(p);
  }

 private:
  // The constructor's arguments as JavaScript binds them: (input, options),
  // (input, baseURL) or (input, baseURL, options), where a second argument
  // that is no string is read as the options only when nothing follows it.
  weburl::PatternResult<UrlPattern> compile(const json& pattern) {
    weburl::UrlPatternOptions options;
    std::optional<std::string> base;
    const json* options_arg = nullptr;
    if (pattern.size() == 2 && pattern[1].is_object()) {
      options_arg = &pattern[1];
    } else if (pattern.size() >= 2) {
      base = pattern[1].is_string() ? pattern[1].get<std::string>() : "[object Object]";
      if (pattern.size() >= 3) {
        if (!pattern[2].is_object()) return weburl::PatternError{"options are not a dictionary"};
        options_arg = &pattern[2];
      }
    }
    if (options_arg && options_arg->contains("ignoreCase")) options.ignore_case = (*options_arg)["ignoreCase"].get<bool>();
    if (pattern.empty()) return UrlPattern::compile(UrlPatternInit{}, options);
    if (pattern[0].is_string()) {
      std::optional<std::string_view> b;
      if (base) b = *base;
      return UrlPattern::compile(pattern[0].get<std::string>(), b, options);
    }
    // The init form of the constructor takes no separate base URL; the
    // call the data describes is the one the standard refuses.
    if (base) return weburl::PatternError{"init with a separate base URL"};
    return UrlPattern::compile(to_init(pattern[0]), options);
  }

  bool exactly_empty(const std::string& name) const {
    if (!e_.contains("exactly_empty_components")) return false;
    for (const auto& c : e_["exactly_empty_components"]) {
      if (c == name) return true;
    }
    return false;
  }

  std::string check_components(const json& pattern, const UrlPattern& p) {
    const json expected_obj = e_.value("expected_obj", json::object());
    std::optional<weburl::Url> base;
    if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
      auto u = weburl::parse(pattern[0]["baseURL"].get<std::string>());
      if (u) base = u.value();
    } else if (pattern.size() > 1 && pattern[1].is_string()) {
      auto u = weburl::parse(pattern[1].get<std::string>());
      if (u) base = u.value();
    }
    for (std::size_t i = 0; i < weburl::component_count; ++i) {
      const std::string name = kNames[i];
      std::string expected;
      if (expected_obj.contains(name)) {
        expected = expected_obj[name].get<std::string>();
      } else if (exactly_empty(name)) {
        expected = "";
      } else if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains(name) &&
                 truthy(pattern[0][name])) {
        expected = pattern[0][name].get<std::string>();
      } else if (!pattern.empty() && pattern[0].is_object() &&
                 std::any_of(kEarlier.at(name).begin(), kEarlier.at(name).end(),
                             [&](const std::string& c) { return pattern[0].contains(c); })) {
        expected = "*";
      } else if (base && name != "username" && name != "password") {
        expected = base_component(*base, name);
      } else {
        expected = "*";
      }
      const std::string& actual = p.pattern(static_cast<Component>(i));
      if (actual != expected) return name + " pattern is \"" + actual + "\", expected \"" + expected + "\"";
    }
    return "";
  }

  std::string check_match(const UrlPattern& p) {
    const json& inputs = e_["inputs"];
    const json expected = e_.value("expected_match", json());
    std::optional<std::string> base;
    if (inputs.size() > 1 && inputs[1].is_string()) base = inputs[1].get<std::string>();
    std::optional<std::string_view> b;
    if (base) b = *base;
    const bool text = !inputs.empty() && inputs[0].is_string();
    const UrlPatternInit init = !inputs.empty() && inputs[0].is_object() ? to_init(inputs[0]) : UrlPatternInit{};
    auto tested = text ? p.test(inputs[0].get<std::string>(), b) : p.test(init, b);
    auto executed = text ? p.exec(inputs[0].get<std::string>(), b) : p.exec(init, b);
    if (expected == "error") {
      if (tested || executed) return "match succeeded, error expected";
      return "";
    }
    if (!tested) return "test() failed: " + tested.error().message;
    if (!executed) return "exec() failed: " + executed.error().message;
    if (tested.value() != truthy(expected)) return tested.value() ? "test() matched" : "test() did not match";
    if (!expected.is_object()) {
      return executed.value() ? "exec() matched" : "";
    }
    if (!executed.value()) return "exec() did not match";
    const weburl::UrlPatternResult& r = *executed.value();
    const json& expected_inputs = expected.contains("inputs") ? expected["inputs"] : inputs;
    if (text) {
      if (r.inputs.size() != expected_inputs.size()) return "exec() inputs differ in number";
      for (std::size_t i = 0; i < r.inputs.size(); ++i) {
        if (!expected_inputs[i].is_string() || r.inputs[i] != expected_inputs[i].get<std::string>()) {
          return "exec() input " + std::to_string(i) + " is \"" + r.inputs[i] + "\"";
        }
      }
    }
    for (std::size_t i = 0; i < weburl::component_count; ++i) {
      const std::string name = kNames[i];
      json want;
      if (expected.contains(name)) {
        want = expected[name];
      } else {
        want = {{"input", ""}, {"groups", json::object()}};
        if (!exactly_empty(name)) want["groups"]["0"] = "";
      }
      const weburl::ComponentResult& got = r.components[i];
      if (got.input != want.value("input", "")) {
        return name + " input is \"" + got.input + "\", expected \"" + want.value("input", "") + "\"";
      }
      json got_groups = json::object();
      for (const auto& [key, value] : got.groups) got_groups[key] = value ? json(*value) : json();
      if (got_groups != want.value("groups", json::object())) {
        return name + " groups are " + got_groups.dump() + ", expected " + want["groups"].dump();
      }
    }
    return "";
  }

  const json& e_;
};

// JavaScript strings may hold lone surrogates, which the API's USVString
// conversion turns into U+FFFD; the JSON parser refuses them, so they are
// replaced in the text first.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](std::size_t at, unsigned& v) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    v = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      const char c = text[k];
      const int h = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (h < 0) return false;
      v = v * 16 + static_cast<unsigned>(h);
    }
    return true;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    unsigned v = 0, w = 0;
    if (hex4(i, v) && v >= 0xD800 && v <= 0xDFFF) {
      if (v <= 0xDBFF && hex4(i + 6, w) && w >= 0xDC00 && w <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\uFFFD";
        i += 6;
      }
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::string data_path() {
  if (const char* env = std::getenv("WEBURL_URLPATTERN_DATA"); env && *env) return env;
  return std::string(QUORVEL_TESTDATA_DIR) + "/wpt/urlpatterntestdata-sample.json";
}

TEST(UrlPatternConformance, RunsEveryCase) {
  const std::string path = data_path();
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot open " << path;
  std::stringstream text;
  text << in.rdbuf();
  const json data = json::parse(replace_lone_surrogates(text.str()));
  ASSERT_TRUE(data.is_array());
  int passed = 0, failed = 0, skipped = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const json& entry = data[i];
    // An entry with a "//" key and nothing to run is a comment; "//" beside
    // a pattern is a note on that case.
    if (!entry.is_object() || (entry.contains("//") && !entry.contains("pattern"))) continue;
    if (!entry.contains("pattern") || !entry["pattern"].is_array()) {
      ++skipped;
      std::printf("skipped case %zu: no pattern array\n", i);
      continue;
    }
    std::string why;
    try {
      why = Case(entry).run();
    } catch (const json::exception& e) {
      ++skipped;
      std::printf("skipped case %zu: malformed entry (%s)\n", i, e.what());
      continue;
    }
    if (why.empty()) {
      ++passed;
    } else {
      ++failed;
      ADD_FAILURE() << "case " << i << " " << entry.dump() << ": " << why;
    }
  }
  std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
  std::fflush(stdout);
}

}  // namespace
