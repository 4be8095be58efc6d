#include "page_message.hpp"

#include <openssl/evp.h>

#include <boost/json/parse.hpp>

namespace fw::detail {

namespace {
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  if (text.ends_with("=="))
    size -= 2;
  else if (text.ends_with("="))
    size -= 1;
  out.resize(size);
  return out;
}
}  // namespace

std::optional<PageCommand> parse_page_message(const std::string& text, const std::string& key) {
  if (key.empty()) return std::nullopt;
  boost::system::error_code ec;
  boost::json::value parsed = boost::json::parse(text, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const auto& object = parsed.get_object();
  const auto* sent_key = object.if_contains("key");
  const auto* cmd = object.if_contains("cmd");
  if (!sent_key || !sent_key->is_string() || sent_key->get_string() != key) return std::nullopt;
  if (!cmd || !cmd->is_string()) return std::nullopt;
  PageCommand command{std::string(cmd->get_string()), Json(boost::json::object())};
  if (const auto* bytes = object.if_contains("bytes")) {
    if (!bytes->is_string()) return std::nullopt;
    auto data = decode_base64(bytes->get_string());
    if (!data) return std::nullopt;
    command.args = BytePayload{std::move(*data)};
  } else if (const auto* args = object.if_contains("args")) {
    command.args = *args;
  }
  return command;
}

}  // namespace fw::detail
