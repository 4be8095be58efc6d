#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "tenvora/result.hpp"

namespace fw::strict_json {

inline constexpr std::size_t kMaxJsonDepth = 127;

// Whole-text strict parse: whitespace only around tokens, nothing after the value, at most
// 127 nested containers, valid UTF-8 strings, the last of repeated keys kept. "-0" comes back
// as a floating-point number, so only digits-only integers count as unsigned.
std::optional<boost::json::value> parse_json(std::string_view text);

// The same parse, also counting the members of the top object as written, repeats included,
// for records whose key set must be exact even where a repeat was folded away.
struct ParsedJson {
  boost::json::value value;
  std::size_t top_members = 0;
};
std::optional<ParsedJson> parse_json_counting_top_members(std::string_view text);

// The same parse, refusing any object, at any depth, that repeats a key.
std::optional<boost::json::value> parse_json_without_repeats(std::string_view text);

bool is_unsigned_integer(const boost::json::value& value);
std::optional<std::uint64_t> as_unsigned(const boost::json::value& value);

// Field readers: "invalid <key>" when absent or of another JSON type.
tenvora::Result<std::uint64_t> number(const boost::json::object& object, std::string_view key);
tenvora::Result<std::string_view> string(const boost::json::object& object, std::string_view key);
tenvora::Result<bool> boolean(const boost::json::object& object, std::string_view key);

// Compact writer: escapes only '"', '\\' and U+0000 to U+001F.
void append_json_string(std::string& out, std::string_view text);

class CompactObject {
 public:
  CompactObject& text(std::string_view key, std::string_view value);
  CompactObject& integer(std::string_view key, std::uint64_t value);
  CompactObject& flag(std::string_view key, bool value);
  std::string finish();

 private:
  void key(std::string_view key);
  std::string out_ = "{";
};

}  // namespace fw::strict_json
