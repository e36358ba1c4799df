#include "webshell/gtk/local_origin.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "webshell/local_request.h"

namespace webshell::gtk {

namespace {

// The address after its scheme and authority: "/about.html?x=1".
std::string_view path_and_query(std::string_view uri) {
  std::size_t start = uri.find("://");
  if (start == std::string_view::npos) return {};
  std::size_t path = uri.find_first_of("/?#", start + 3);
  if (path == std::string_view::npos) return {};
  std::string_view rest = uri.substr(path);
  return rest.substr(0, rest.find('#'));
}

// The serialised origin of the page shown in the requesting web view;
// custom schemes count as tuple origins here, as the engine treats them.
std::string page_origin(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  if (uri == nullptr) return "null";
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return "null";
  std::string origin = "null";
  if (const char* host = g_uri_get_host(parsed); host != nullptr && *host != '\0') {
    origin = std::string(g_uri_get_scheme(parsed)) + "://" + host;
    if (int port = g_uri_get_port(parsed); port != -1) origin += ":" + std::to_string(port);
  }
  g_uri_unref(parsed);
  return origin;
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
  const auto* pages = static_cast<const EmbeddedPages*>(data);
  LocalResponse local =
      answer_local_request(*pages, path_and_query(webkit_uri_scheme_request_get_uri(request)), page_origin(request));

  GBytes* bytes = g_bytes_new(local.body.data(), local.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(local.body.size()));
  g_object_unref(stream);

  webkit_uri_scheme_response_set_status(response, static_cast<guint>(local.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, local.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The content type goes in the headers too: pages read only those.
  for (const auto& [name, value] : local.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_local_origin(WebKitWebContext* context, const EmbeddedPages& pages) {
  webkit_web_context_register_uri_scheme(context, local_scheme, answer, const_cast<EmbeddedPages*>(&pages),
                                         nullptr);
  // Secure so that pages get secure-context features; CORS-enabled so that
  // fetches work. Never "local": that breaks fetches from the pages.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, local_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local_scheme);
}

}  // namespace webshell::gtk
