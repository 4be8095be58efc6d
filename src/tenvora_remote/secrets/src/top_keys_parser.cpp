/*
 * Parses a JSON text into a value and also lists the keys of the outermost object as they appear,
 * repeated ones included, which the finished value no longer shows. basic_parser drives the
 * Handler callbacks: they push values onto a value_stack, which assembles the document, while
 * depth tells whether a key belongs to the top level. parse_with_top_keys returns nothing unless
 * the whole text is one valid document.
 */
#include "top_keys_parser.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

namespace tenvora_remote::detail {

namespace {

namespace json = boost::json;

struct Handler {
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  json::value_stack st;
  std::vector<std::string> top_keys;
  std::string key_so_far;
  // Arrays count too, so in [{"a":1}] the key a is at depth 2 and is not recorded.
  int depth = 0;

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return ++depth, true; }
  bool on_object_end(std::size_t n, json::error_code&) {
    --depth;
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
    // A key may arrive in pieces: the parts gather here and on_key adds the last one before
    // recording it.
    if (depth == 1) key_so_far.append(s.data(), s.size());
    st.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (depth == 1) {
      key_so_far.append(s.data(), s.size());
      top_keys.push_back(std::move(key_so_far));
      // A moved-from string has no specified content, and the next key has to start empty.
      key_so_far.clear();
    }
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
  // The digits are not needed here, since the typed number callbacks deliver the value.
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    st.push_uint64(u);
    return true;
  }
  bool on_double(double d, json::string_view, json::error_code&) {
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
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }
};

}  // namespace

std::optional<ParsedWithKeys> parse_with_top_keys(std::string_view text) {
  json::basic_parser<Handler> parser{json::parse_options{}};
  parser.handler().st.reset();
  json::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // The parser can stop after a complete document, so {"a":1}x is caught by comparing the used
  // length with the text.
  if (ec || used != text.size() || !parser.done()) return std::nullopt;
  return ParsedWithKeys{parser.handler().st.release(), std::move(parser.handler().top_keys)};
}

}  // namespace tenvora_remote::detail
