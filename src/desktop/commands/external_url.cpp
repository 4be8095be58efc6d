/*
 * Decides whether a link from the page may be opened. The text is cleaned, parsed as a URI, and
 * then judged by scheme and host. Text that cannot stand as a URL fails with kInvalid; a readable
 * URL of a kind that is not allowed fails with kRefused.
 */
#include <algorithm>
#include <boost/url/parse.hpp>
#include <cctype>
#include <string>

#include "desktop/shell_commands.hpp"

namespace tenvora_desktop {

namespace {

constexpr const char* kInvalid = "invalid external URL";
constexpr const char* kRefused = "only secure web and email links can be opened";

bool c0_or_space(unsigned char c) {
  return c <= 0x20;
}

// The URL Standard's pre-parse clean-up: C0 controls and spaces trimmed at both ends, tabs and
// line breaks dropped anywhere; bytes it would percent-encode are encoded so that the RFC 3986
// grammar accepts what the Standard accepts.
std::string cleaned(std::string_view text) {
  // Trimming comes before encoding, or outer spaces would end up as %20 in the result.
  while (!text.empty() && c0_or_space(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && c0_or_space(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  static constexpr std::string_view kEncoded = " \"<>`{}|^";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    // An existing '%' is copied as it is, so "%20" is not encoded twice. A space inside the text
    // becomes "%20", and each byte of a UTF-8 character gets its own escape.
    if (c >= 0x80 || c < 0x20 || kEncoded.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool special(const std::string& scheme) {
  static constexpr std::string_view kSpecial[] = {"ftp", "file", "http", "https", "ws", "wss"};
  return std::find(std::begin(kSpecial), std::end(kSpecial), scheme) != std::end(kSpecial);
}

// Code points the Standard forbids in a domain, checked after percent-decoding.
bool forbidden_in_domain(const std::string& host) {
  return std::any_of(host.begin(), host.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c <= 0x20 || c == 0x7F ||
           std::string_view("#%/:<>?@[\\]^|").find(ch) != std::string_view::npos;
  });
}

}  // namespace

tenvora::Result<void> check_external_url(std::string_view text) {
  // The parsed view points into this string, which must therefore outlive it.
  const std::string clean = cleaned(text);
  auto url = boost::urls::parse_uri(clean);
  if (!url) return tenvora::fail(kInvalid);
  const std::string scheme = lower(url->scheme());
  const bool has_host = url->has_authority() && !url->encoded_host().empty();
  // host() is percent-decoded, so a name written "a%2Fb" is caught here as "a/b". Only names are
  // tested, because the brackets and colons of an IPv6 literal are on the forbidden list.
  if (url->host_type() == boost::urls::host_type::name && forbidden_in_domain(url->host()))
    return tenvora::fail(kInvalid);
  // "https:" with no host is invalid, while a file URL passes on to be refused below.
  if (special(scheme) && scheme != "file" && !has_host) return tenvora::fail(kInvalid);
  const bool allowed =
      (scheme == "https" && has_host) || (scheme == "mailto" && !url->encoded_path().empty());
  if (!allowed) return tenvora::fail(kRefused);
  return {};
}

}  // namespace tenvora_desktop
