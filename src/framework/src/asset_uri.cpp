/*
 * Reduces a request address to a rooted asset path without query or fragment; an empty path or "/"
 * gives the index page.
 */
#include <boost/url/parse.hpp>

#include "scheme_path.hpp"

namespace fw::detail {

std::string asset_key_for_uri(std::string_view uri) {
  auto cut = uri.find_first_of("?#");
  std::string_view without = uri.substr(0, cut);
  auto parsed = boost::urls::parse_uri(without);
  // Text that does not parse as a full URI serves as the path itself: "a.html?x" becomes
  // "/a.html".
  std::string path = parsed ? std::string(parsed->path()) : std::string(without);
  if (path.empty() || path == "/") return "/index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  // Percent-encoded names are looked up by their decoded form.
  if (parsed) {
    std::string decoded;
    for (auto segment : parsed->encoded_segments()) decoded.append("/").append(segment.decode());
    if (!decoded.empty()) path = decoded;
  }
  return path;
}

}  // namespace fw::detail
