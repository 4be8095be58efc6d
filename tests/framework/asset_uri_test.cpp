/*
 * Checks how an asset address becomes a lookup key: query and fragment are cut, %20 is decoded to
 * a space, and an empty or bare root path becomes /index.html.
 */
#include <gtest/gtest.h>

#include "scheme_path.hpp"

namespace {

TEST(AssetUri, StripsQueryAndFragmentAndMapsTheRoot) {
  const std::pair<const char*, const char*> cases[] = {
      {"tenvora://localhost/index.html", "/index.html"},
      {"tenvora://localhost/", "/index.html"},
      {"tenvora://localhost", "/index.html"},
      {"tenvora://localhost/assets/a.js?v=1", "/assets/a.js"},
      {"tenvora://localhost/assets/a.js#frag", "/assets/a.js"},
      {"tenvora://localhost/assets/a%20b.css", "/assets/a b.css"},
  };
  for (const auto& [uri, key] : cases) EXPECT_EQ(fw::detail::asset_key_for_uri(uri), key) << uri;
}

}  // namespace
