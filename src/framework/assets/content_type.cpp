/*
 * Maps a path's extension, ignoring ASCII case, to a content type, with a generic binary type when
 * nothing matches.
 */
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "framework/assets.hpp"

namespace fw {

namespace {

// Scripts must be served as JavaScript or the webview refuses to run them as modules.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
    {"css", "text/css"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "text/javascript"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"woff2", "font/woff2"},
}};

constexpr std::string_view kDefault = "application/octet-stream";

}  // namespace

std::string_view content_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  // A slash after the last dot puts that dot in a directory name: "/v1.2/readme" has no extension
  // and gets the default.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return kDefault;
  }
  std::string extension(path.substr(dot + 1));
  // Folds only A to Z, whatever the locale: "/App.JS" gives "JS", then "js", and so
  // text/javascript. A path ending in a dot gives an empty extension, which matches no entry.
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  const auto found = std::ranges::find(kTypes, std::string_view(extension),
                                       &std::pair<std::string_view, std::string_view>::first);
  return found == kTypes.end() ? kDefault : found->second;
}

}  // namespace fw
