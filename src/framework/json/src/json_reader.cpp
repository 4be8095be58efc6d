/*
 * Parses JSON text strictly into Boost values and reads checked fields out of them. Each parse
 * sets up its own parser, which parse_whole feeds in one call; the handler pushes finished pieces
 * on a value stack and counts members as they are written. The result may be released from that
 * stack only after parse_whole has succeeded, since a failed parse leaves no complete value there.
 * The field readers then work on the parsed objects and turn a missing or unsuitable member into
 * an error naming its key.
 */
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include "framework/json/strict_json.hpp"
#include "framework/json/utf8.hpp"

namespace fw::strict_json {
namespace {

namespace json = boost::json;

// Builds values like Boost's own parser, except that a negative zero integer becomes a
// floating-point number: on the wire "-0" is not an unsigned integer.
struct StrictHandler {
  // The parser requires these limits of its handler and fails a text that exceeds one.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  json::value_stack st;
  bool number_started_negative = false;
  bool number_in_parts = false;
  int depth = 0;
  std::size_t top_members = 0;
  std::size_t members_written = 0;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return ++depth, true; }
  bool on_object_end(std::size_t n, json::error_code&) {
    --depth;
    // Here n still counts repeats; push_object then folds them, so this is the last point where
    // they can be seen.
    members_written += n;
    st.push_object(n);
    return true;
  }
  bool on_array_begin(json::error_code&) { return ++depth, true; }
  bool on_array_end(std::size_t n, json::error_code&) {
    --depth;
    st.push_array(n);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    // A key one level down belongs to the top value, which is then an object.
    if (depth == 1) ++top_members;
    st.push_key(s);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    st.push_string(s);
    return true;
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    // Only the first part of a split number can hold its sign, so later parts leave the remembered
    // one alone.
    if (!number_in_parts) number_started_negative = !s.empty() && s.front() == '-';
    number_in_parts = true;
    return true;
  }
  // Also ends the current number: each number callback must call this, even when it ignores the
  // answer, or the next number would be judged by an old sign.
  bool negative_text(json::string_view s) {
    bool negative = number_in_parts ? number_started_negative : (!s.empty() && s.front() == '-');
    number_in_parts = false;
    return negative;
  }
  bool on_int64(std::int64_t i, json::string_view s, json::error_code&) {
    if (negative_text(s) && i == 0) {
      st.push_double(-0.0);
    } else {
      st.push_int64(i);
    }
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view s, json::error_code&) {
    negative_text(s);
    st.push_uint64(u);
    return true;
  }
  bool on_double(double d, json::string_view s, json::error_code&) {
    negative_text(s);
    st.push_double(d);
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(json::error_code&) {
    st.push_null();
    return true;
  }
  // Comments are not enabled in strict_options, so a text containing one fails to parse.
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

}  // namespace

namespace {

// The whole text's UTF-8 is checked once, up front and eight bytes at a time where it can be;
// the parser's own check goes a character at a time and is left off.
json::parse_options strict_options() {
  json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  options.allow_invalid_utf8 = true;
  return options;
}

bool parse_whole(json::basic_parser<StrictHandler>& parser, std::string_view text) {
  // Tests whether there is a count, not its value: an empty text passes with 0 and is refused by
  // the parser as incomplete.
  if (!fw::text::count_utf8(text)) return false;
  parser.handler().st.reset();
  json::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // Parsing can stop without an error before the end, as in "1 2", so the used length is compared
  // too.
  return !ec && used == text.size() && parser.done();
}

}  // namespace

std::optional<ParsedJson> parse_json_counting_top_members(std::string_view text) {
  json::basic_parser<StrictHandler> parser(strict_options());
  if (!parse_whole(parser, text)) return std::nullopt;
  return ParsedJson{parser.handler().st.release(), parser.handler().top_members};
}

namespace {

// Members of every object in the value, after repeated keys were folded.
std::size_t members_kept(const json::value& value) {
  std::size_t count = 0;
  if (const auto* object = value.if_object()) {
    count += object->size();
    // The recursion goes no deeper than the parse's nesting limit.
    for (const auto& member : *object) count += members_kept(member.value());
  } else if (const auto* array = value.if_array()) {
    for (const auto& item : *array) count += members_kept(item);
  }
  return count;
}

}  // namespace

std::optional<json::value> parse_json_without_repeats(std::string_view text) {
  json::basic_parser<StrictHandler> parser(strict_options());
  if (!parse_whole(parser, text)) return std::nullopt;
  const std::size_t written = parser.handler().members_written;
  json::value value = parser.handler().st.release();
  // Folding only ever loses members, so equal counts prove that no key was repeated.
  // {"a":1,"a":{"b":2}} has 3 written (1 inside, 2 outside) but 2 kept, and is refused.
  if (members_kept(value) != written) return std::nullopt;
  return value;
}

std::optional<json::value> parse_json(std::string_view text) {
  auto parsed = parse_json_counting_top_members(text);
  if (!parsed) return std::nullopt;
  // The value is a member of a local, so without the move the whole tree would be copied.
  return std::move(parsed->value);
}

// Boost stores an integer as int64 when it fits and as uint64 only above that, so both kinds have
// to be accepted.
bool is_unsigned_integer(const json::value& value) {
  if (value.is_uint64()) return true;
  return value.is_int64() && value.get_int64() >= 0;
}

std::optional<std::uint64_t> as_unsigned(const json::value& value) {
  if (value.is_uint64()) return value.get_uint64();
  if (value.is_int64() && value.get_int64() >= 0) {
    return static_cast<std::uint64_t>(value.get_int64());
  }
  return std::nullopt;
}

namespace {
tenvora::Error invalid(std::string_view key) {
  return tenvora::fail("invalid " + std::string(key));
}
}  // namespace

tenvora::Result<std::uint64_t> number(const json::object& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return invalid(key);
  auto value = as_unsigned(it->value());
  // Accepts up to 2^53 - 1, the integers a double holds exactly: 9007199254740991 passes, while
  // 9007199254740992 shifted by 53 gives 1 and is refused. 1.0 is refused as well, being a double.
  if (!value || (*value >> 53) != 0) return invalid(key);
  return *value;
}

tenvora::Result<std::string_view> string(const json::object& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->value().is_string()) return invalid(key);
  const json::string& s = it->value().get_string();
  // The view points into the object's own storage, so it must not outlive the object or a change
  // to that member.
  return std::string_view(s.data(), s.size());
}

tenvora::Result<bool> boolean(const json::object& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->value().is_bool()) return invalid(key);
  return it->value().get_bool();
}

}  // namespace fw::strict_json
