// The application-local origin serving the built-in pages.
#include <gtest/gtest.h>

#include <string>

#include "context/pages.h"
#include "webshell/local_request.h"

namespace {

constexpr const char* origin = "app://localhost";

TEST(LocalOriginTest, EveryPathServesOneOfThePages) {
  const auto pages = quorvel::context::embedded_pages();
  const auto index = *pages.get("/index.html");
  const auto about = *pages.get("/about.html");
  struct Case {
    const char* path;
    const std::vector<std::uint8_t>* page;
  };
  const Case cases[] = {
      {"", &index},
      {"/", &index},
      {"/index.html", &index},
      {"/index", &index},
      {"/nothing", &index},
      {"/Nothing.html", &index},
      {"/sub/dir/", &index},
      {"/logo.svg", &index},
      {"about.html", &about},
      {"/about.html", &about},
      {"/about", &about},
      {"/about/", &about},
      {"/about.html?x=1#top", &about},
      {"/about.html#top?x=1", &about},
      {"/./about.html", &about},
      {"//about.html", &about},
      {"/%61bout.html", &about},
      {"/About.html", &index},
      {"/x/../about.html", &index},
      {"/%FF", &index},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = webshell::answer_local_request(pages, c.path, origin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    EXPECT_EQ(response.headers, (decltype(response.headers){{"Content-Type", "text/html"},
                                                             {"Access-Control-Allow-Origin", origin}}));
    EXPECT_TRUE(response.body == *c.page);
  }
}

}  // namespace
