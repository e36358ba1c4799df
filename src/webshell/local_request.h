// How the application-local origin answers a request, independent of the web
// view backend: the backend hands over the request's path and query and the
// requesting page's origin, and turns the result into its own response.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webshell/embedded_pages.h"

namespace webshell {

struct LocalResponse {
  int status = 0;
  std::string content_type;  // also present in headers, for backends that set it apart
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// path_and_query: the request address after the origin ("/about.html?x=1").
// requesting_origin: the origin of the page that made the request; it becomes
// Access-Control-Allow-Origin.
LocalResponse answer_local_request(const EmbeddedPages& pages, std::string_view path_and_query,
                                   std::string_view requesting_origin);

}  // namespace webshell
