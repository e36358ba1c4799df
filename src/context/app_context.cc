#include "context/app_context.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "context/capability.h"
#include "context/catalogue.h"
#include "context/pages.h"
#include "context/settings.h"
#include "webshell/application.h"

namespace quorvel::context {
namespace {

[[noreturn]] void abort_with(const std::string& what, const std::string& error) {
  std::fprintf(stderr, "failed to create the application context: %s: %s\n", what.c_str(), error.c_str());
  std::abort();
}

}  // namespace

webshell::AppContext create_app_context(webshell::EmbeddedPages pages) {
  webshell::AppContext ctx;

  auto& s = ctx.settings;
  s.product_name = product_name;
  s.version = version_text;
  s.identifier = identifier;
  s.frontend_folder = frontend_folder;
  s.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  s.page_script_interface = true;
  s.freeze_prototype = false;

  ctx.pages = std::move(pages);

  ctx.package.name = product_name;
  const std::string version_copy = version_text;
  auto version = webshell::SemanticVersion::parse(version_copy);
  if (!version) abort_with("package version \"" + version_copy + "\"", version.error());
  ctx.package.version = std::move(*version);
  ctx.package.authors = authors;
  ctx.package.description = description;
  ctx.package.package_name = package_name;

  ctx.permissions.catalogue = build_permission_catalogue();
  auto table = resolve_capability(ctx.permissions.catalogue, app_capability());
  if (!table) abort_with("permission table", table.error());
  ctx.permissions.allowed = std::move(*table);

  ctx.default_window_icon = default_window_icon();
  ctx.page_scripts = std::vector<std::string>{webshell::page_script_interface_template(),
                                              webshell::link_opener_script_template()};
  return ctx;
}

}  // namespace quorvel::context
