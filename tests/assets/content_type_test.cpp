/*
 * Checks that content_type_for chooses the type from a path's extension, with
 * application/octet-stream for whatever it does not know.
 */
#include <gtest/gtest.h>

#include <framework/assets.hpp>

namespace {

// Only the part after the last dot of the file name counts: "index.js.map" is JSON,
// "archive.js.gz" is unknown, and the dot in the folder "assets.d" is ignored. Letter case does
// not matter.
TEST(ContentType, ByExtension) {
  const struct {
    std::string_view path;
    std::string_view type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-CQb6n9GW.js", "text/javascript"},
      {"/assets/pdf.worker.min-yatZIOMy.mjs", "text/javascript"},
      {"/assets/index-BWUS51U6.css", "text/css"},
      {"/assets/mark-BhjdKWyU.png", "image/png"},
      {"/assets/meta-DjXqXA8M.svg", "image/svg+xml"},
      {"/assets/manrope-700-BZp_XxE4.woff2", "font/woff2"},
      {"/manifest.json", "application/json"},
      {"/assets/engine.wasm", "application/wasm"},
      {"/assets/index.js.map", "application/json"},
      {"/favicon.ico", "image/x-icon"},
      {"/robots.txt", "text/plain"},
      {"/INDEX.HTML", "text/html"},
      {"/assets/noise.bin", "application/octet-stream"},
      {"/LICENSE", "application/octet-stream"},
      {"/assets.d/readme", "application/octet-stream"},
      {"/archive.js.gz", "application/octet-stream"},
      {"/file.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::content_type_for(c.path), c.type) << c.path;
}

}  // namespace
