#include "scheme.hpp"

#include <gio/gio.h>

namespace fw::detail {

namespace {

void finish(WebKitURISchemeRequest* request, GBytes* bytes, int status, const char* reason,
            std::string_view content_type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetProvider*>(data);
  const std::string key = asset_key_for_uri(webkit_uri_scheme_request_get_uri(request));
  if (auto body = assets->get(key)) {
    auto* owned = new std::vector<std::uint8_t>(std::move(*body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    finish(request, bytes, 200, "OK", content_type_for(key));
    g_bytes_unref(bytes);
    return;
  }
  static constexpr char kMissing[] = "Not Found";
  GBytes* bytes = g_bytes_new_static(kMissing, sizeof(kMissing) - 1);
  finish(request, bytes, 404, "Not Found", "text/plain");
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const std::string& scheme,
                           const AssetProvider* assets) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         const_cast<AssetProvider*>(assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace fw::detail
