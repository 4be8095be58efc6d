#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cctype>
#include <optional>
#include <string>

#include "desktop/external_url.hpp"

namespace tenvora_desktop {

namespace {

constexpr const char* kInvalid = "invalid external URL";
constexpr const char* kRefused = "only secure web and email links can be opened";
constexpr char kHex[] = "0123456789ABCDEF";

bool c0_or_space(unsigned char c) {
  return c <= 0x20;
}

// The URL Standard's pre-parse clean-up: C0 controls and spaces trimmed at both ends, tabs and
// line breaks dropped anywhere; bytes it would percent-encode are encoded so that the RFC 3986
// grammar accepts what the Standard accepts.
std::string cleaned(std::string_view text) {
  while (!text.empty() && c0_or_space(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && c0_or_space(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  static constexpr std::string_view kEncoded = " \"<>`{}|^";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || c == '\r') continue;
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

// Bytes a mailto field keeps as they are; every other byte is percent-encoded, so what the mail
// program decodes is exactly what was checked.
bool plain_in_mailto(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~@,").find(static_cast<char>(c)) != std::string_view::npos;
}

void append_encoded(std::string& out, std::string_view decoded) {
  for (const char ch : decoded) {
    const auto c = static_cast<unsigned char>(ch);
    if (plain_in_mailto(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

// The fields a mail program fills from a link: others (attach, attachment, in-reply-to, headers
// of its own) are dropped, as some programs act on them without asking.
bool kept_mailto_field(const std::string& name) {
  static constexpr std::string_view kKept[] = {"to", "cc", "bcc", "subject", "body"};
  return std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept);
}

bool holds_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The link rebuilt from its decoded addresses and kept fields, each encoded again; nothing when
// an address or a header holds a line break or another control (a header of its own in waiting).
std::optional<std::string> rebuilt_mailto(const boost::urls::url_view& url) {
  const std::string addresses = url.encoded_path().decode();
  if (holds_control(addresses)) return std::nullopt;
  std::string out = "mailto:";
  append_encoded(out, addresses);
  char separator = '?';
  for (const auto& field : url.encoded_params()) {
    const std::string name = lower(field.key.decode());
    if (!kept_mailto_field(name)) continue;
    const std::string value = field.value.decode();
    if (name != "body" && holds_control(value)) return std::nullopt;
    out += separator;
    out += name;
    out += '=';
    append_encoded(out, value);
    separator = '&';
  }
  return out;
}

// An https link as checked: the parsed address written again, scheme and host in lower case, so
// only what the URL grammar holds reaches the opener (a shell script), never the page's own bytes.
std::string rewritten_https(const boost::urls::url_view& parsed) {
  boost::urls::url url(parsed);
  url.normalize_scheme();
  if (url.host_type() == boost::urls::host_type::name)
    url.set_encoded_host(lower(url.encoded_host()));
  return std::string(url.buffer());
}

}  // namespace

tenvora::Result<std::string> check_external_url(std::string_view text) {
  const std::string clean = cleaned(text);
  auto url = boost::urls::parse_uri(clean);
  if (!url) return tenvora::fail(kInvalid);
  const std::string scheme = lower(url->scheme());
  const bool has_host = url->has_authority() && !url->encoded_host().empty();
  if (url->host_type() == boost::urls::host_type::name && forbidden_in_domain(url->host()))
    return tenvora::fail(kInvalid);
  if (special(scheme) && scheme != "file" && !has_host) return tenvora::fail(kInvalid);
  if (scheme == "https" && has_host) return rewritten_https(*url);
  if (scheme == "mailto" && !url->encoded_path().empty())
    if (auto mailto = rebuilt_mailto(*url)) return std::move(*mailto);
  return tenvora::fail(kRefused);
}

}  // namespace tenvora_desktop
