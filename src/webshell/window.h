// Requests for windows with a web view.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace webshell {

struct LogicalSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// A page: a full URL, or a path on the application-local origin.
struct PageSource {
  enum class Kind { external_url, local_path };
  Kind kind = Kind::local_path;
  std::string text;
  static PageSource external(std::string url) { return {Kind::external_url, std::move(url)}; }
  static PageSource local(std::string path) { return {Kind::local_path, std::move(path)}; }
  friend bool operator==(const PageSource&, const PageSource&) = default;
};

struct PageInitScript {
  std::string source;
  bool main_frame_only = true;
  friend bool operator==(const PageInitScript&, const PageInitScript&) = default;
};

struct WindowSpec {
  std::string label;
  PageSource page = PageSource::local("index.html");
  std::optional<std::string> window_title;
  std::optional<LogicalSize> content_size;
  std::optional<LogicalSize> min_content_size;
  bool centred = false;
  bool user_resizable = true;
  bool user_minimizable = true;
  bool user_maximizable = true;
  std::optional<std::string> profile_folder;
  std::vector<PageInitScript> init_scripts;
};

// A window named by its label; operations on a window that has gone fail.
struct WindowRef {
  std::string label;
  friend bool operator==(const WindowRef&, const WindowRef&) = default;
};

}  // namespace webshell
