/*
 * Reads the update server's JSON answer into a Release, refusing it at the first field that is
 * missing or malformed. Version, notes and date come from the top level, while the URL and
 * signature come from the caller's entry under `platforms` when that field exists. The two text
 * helpers decide what counts as absent, and host_target supplies the name of the platform this
 * program was built for.
 */
#include "framework/updater/manifest.hpp"

#include <boost/json/parse.hpp>

#include "framework/updater/semver.hpp"

namespace fw::updater {

namespace {

namespace json = boost::json;

// A text field: absent gives nothing, any other type is an error.
tenvora::Result<std::optional<std::string>> optional_text(const json::object& object,
                                                          std::string_view key) {
  const auto* value = object.if_contains(key);
  // An explicit null counts as absent, so a server may send `"notes": null`.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string())
    return tenvora::fail("the `" + std::string(key) +
                         "` field of the updater response is not text");
  return std::optional<std::string>(std::string(value->as_string()));
}

tenvora::Result<std::string> required_text(const json::object& object, std::string_view key) {
  auto value = optional_text(object, key);
  if (!value) return std::move(value).take_error();
  // The outer result says whether the type was right, the inner optional whether the field was
  // there. An empty string counts as set.
  if (!*value)
    return tenvora::fail("the `" + std::string(key) +
                         "` field was not set on the updater response");
  return std::move(**value);
}

// RFC 3339 date-time, e.g. 2026-01-31T12:00:00Z or with fractional seconds and an offset.
bool is_rfc3339(std::string_view s) {
  const auto digits = [&](std::size_t at, std::size_t n) {
    // Refuses a range that runs past the end, so the checks below can use fixed positions on text
    // of any length.
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  const auto is = [&](std::size_t at, std::string_view set) {
    return at < s.size() && set.find(s[at]) != std::string_view::npos;
  };
  if (!digits(0, 4) || !is(4, "-") || !digits(5, 2) || !is(7, "-") || !digits(8, 2) ||
      !is(10, "Tt ") || !digits(11, 2) || !is(13, ":") || !digits(14, 2) || !is(16, ":") ||
      !digits(17, 2))
    return false;
  // The date and time fill positions 0 to 18. In "2026-01-31T12:00:00.5+02:00" the dot is at 19,
  // the fraction ends at 21, and the offset takes six characters up to the size, 27.
  std::size_t at = 19;
  if (is(at, ".")) {
    const std::size_t start = ++at;
    while (digits(at, 1)) ++at;
    // A dot needs at least one digit after it.
    if (at == start) return false;
  }
  // Comparing with the size refuses text after the zone; a date with no zone at all fails both
  // returns.
  if (is(at, "Zz")) return at + 1 == s.size();
  return is(at, "+-") && digits(at + 1, 2) && is(at + 3, ":") && digits(at + 4, 2) &&
         at + 6 == s.size();
}

}  // namespace

tenvora::Result<Release> read_manifest(std::string_view body, std::string_view target) {
  boost::system::error_code ec;
  const json::value root = json::parse(body, ec);
  if (ec || !root.is_object()) return tenvora::fail("the updater response is not a JSON object");
  const auto& object = root.as_object();

  Release release;
  auto version = required_text(object, "version");
  if (!version) return std::move(version).take_error();
  // The parse only tests the version; the Release keeps the text exactly as the server sent it.
  if (auto parsed = parse_semver(*version); !parsed)
    return tenvora::fail("the updater response has an invalid version: " + *version);
  release.version = std::move(*version);

  auto notes = optional_text(object, "notes");
  if (!notes) return std::move(notes).take_error();
  release.notes = std::move(*notes);

  auto pub_date = optional_text(object, "pub_date");
  if (!pub_date) return std::move(pub_date).take_error();
  if (*pub_date && !is_rfc3339(**pub_date))
    return tenvora::fail("the updater response has an invalid `pub_date`: " + **pub_date);

  // Points into `root`, which must live until the strings have been copied out.
  const json::object* entry = &object;
  // Once `platforms` is present, a top-level URL or signature is not used as a fallback, so a
  // platform not listed there is an error.
  if (const auto* platforms = object.if_contains("platforms")) {
    if (!platforms->is_object())
      return tenvora::fail("the `platforms` field of the updater response is not an object");
    const auto* mine = platforms->as_object().if_contains(target);
    if (!mine || !mine->is_object())
      return tenvora::fail("the platform `" + std::string(target) +
                           "` was not found on the response `platforms` object");
    entry = &mine->as_object();
  }
  auto url = required_text(*entry, "url");
  if (!url) return std::move(url).take_error();
  auto signature = required_text(*entry, "signature");
  if (!signature) return std::move(signature).take_error();
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

std::string_view host_target() {
#if defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__x86_64__)
  return "linux-x86_64";
#else
#error "no update archives are built for this processor"
#endif
}

}  // namespace fw::updater
