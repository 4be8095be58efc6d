/*
 * Parses a JSON reply while building only a chosen range of its top-level "messages" array, so
 * large histories need not be held as values. A handler receives the parser's events, tracks depth
 * to tell where each message begins and ends, and feeds a value stack only for messages inside the
 * range. When no end is given, the body is parsed twice: once to count the messages, once to build
 * the last ones. Messages outside the range come back as null, so positions match the full array.
 */
#include "tenvora_remote_transport/sidecar/message_window.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_sidecar_client/sidecar_json.hpp"

namespace tenvora_remote_transport {

using tenvora_sidecar_client::kSidecarTexts;

namespace json = boost::json;

// Named rather than anonymous: the parser's template is instantiated for it.
namespace message_windows {

// Follows the parse: only the top object's "messages" array is looked into, and of its elements
// only those of the window are built, each on its own value stack.
struct WindowHandler {
  // The parser template reads these four limits from its handler.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  WindowHandler(std::uint64_t end, std::size_t window) : end_(end), window_(window) {}

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) {
    // Runs before the depth grows, so a message object in the list is seen at depth 2, the same
    // level as a scalar message.
    begin_value();
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t n, json::error_code&) {
    // Lowered first, so that the end of a message is judged at the depth where it began.
    --depth_;
    if (building_) st_.push_object(n);
    end_container();
    return true;
  }
  bool on_array_begin(json::error_code&) {
    // Decided before the depth changes: depth 1 means directly inside the top object, so a
    // "messages" array nested further down is not taken for the list.
    const bool list = depth_ == 1 && top_key_is_messages_;
    begin_value();
    ++depth_;
    if (list) start_list();
    return true;
  }
  bool on_array_end(std::size_t n, json::error_code&) {
    --depth_;
    if (building_) st_.push_array(n);
    // With no message open and the depth back at 1, it is the list itself that closed. A message
    // that is an array closes at depth 2 with in_element_ still set, and goes on to end_container.
    if (in_list_ && !in_element_ && depth_ == 1) {
      in_list_ = false;
      found_ = true;
      total_ = count_;
      return true;
    }
    end_container();
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (building_) st_.push_chars(s);
    // Long keys can arrive in pieces; they are gathered here and compared once on_key brings the
    // last one.
    if (depth_ == 1) top_key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (building_) st_.push_key(s);
    if (depth_ == 1) {
      top_key_.append(s.data(), s.size());
      top_key_is_messages_ = top_key_ == "messages";
      // A later "messages" takes the place of an earlier one, as in a whole parse.
      if (top_key_is_messages_) found_ = false;
      top_key_.clear();
    }
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    // Opens a message on the first piece only; later pieces find in_element_ set, so the
    // characters already on the stack are not reset.
    begin_value();
    if (building_) st_.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    begin_value();
    if (building_) st_.push_string(s);
    end_scalar();
    return true;
  }
  bool on_number_part(json::string_view, json::error_code&) {
    // Only marks the start; the number itself is pushed by the event that carries its final value.
    begin_value();
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    begin_value();
    if (building_) st_.push_int64(i);
    end_scalar();
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    begin_value();
    if (building_) st_.push_uint64(u);
    end_scalar();
    return true;
  }
  bool on_double(double d, json::string_view, json::error_code&) {
    begin_value();
    if (building_) st_.push_double(d);
    end_scalar();
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    begin_value();
    if (building_) st_.push_bool(b);
    end_scalar();
    return true;
  }
  bool on_null(json::error_code&) {
    begin_value();
    if (building_) st_.push_null();
    end_scalar();
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  std::size_t total() const { return found_ ? total_ : 0; }
  // {"messages": [...]} when the reply held the array; {} otherwise.
  json::value result() {
    json::object out;
    if (!found_) return out;
    // Sized for every message and filled with nulls, then the kept ones are put at their own
    // index. Three messages with end 3 and window 1 give [null, null, third].
    json::array messages(total_, json::value());
    for (auto& [index, value] : kept_) messages[index] = std::move(value);
    out["messages"] = std::move(messages);
    return out;
  }

 private:
  void start_list() {
    in_list_ = true;
    count_ = 0;
    // Drops messages kept from an earlier "messages" array in the same object.
    kept_.clear();
  }
  // Accepts indexes from end_ - window_ up to but not including end_. Adding instead of
  // subtracting avoids unsigned wraparound when the window exceeds the end: end 10 and window 3
  // take 7, 8 and 9, while end 2 and window 5 take 0 and 1.
  bool wanted(std::size_t index) const { return index < end_ && index + window_ >= end_; }
  // A value begins: at the list's level it is the next message.
  void begin_value() {
    // Depth 2 is inside the top object and its list; values within an open message are passed
    // over.
    if (!in_list_ || in_element_ || depth_ != 2) return;
    in_element_ = true;
    building_ = wanted(count_);
    if (building_) st_.reset();
  }
  void end_element() {
    if (building_) {
      kept_.emplace_back(count_, st_.release());
    }
    building_ = false;
    in_element_ = false;
    // Counts skipped messages too, since count_ serves as both the next index and the final total.
    ++count_;
  }
  void end_scalar() {
    // A scalar nested in a message sits deeper than 2 and so does not end it.
    if (in_element_ && depth_ == 2) end_element();
  }
  void end_container() {
    if (in_element_ && depth_ == 2) end_element();
  }

  std::uint64_t end_;
  std::size_t window_;
  json::value_stack st_;
  int depth_ = 0;
  std::string top_key_;
  bool top_key_is_messages_ = false;
  bool in_list_ = false;
  bool in_element_ = false;
  bool building_ = false;
  bool found_ = false;
  std::size_t count_ = 0;
  std::size_t total_ = 0;
  std::vector<std::pair<std::size_t, json::value>> kept_;
};

}  // namespace message_windows

namespace {

std::optional<json::value> parse_window(std::string_view body, std::uint64_t end,
                                        std::size_t window, std::size_t* total) {
  json::parse_options options;
  options.max_depth = tenvora_remote::protocol::kMaxJsonDepth;
  json::basic_parser<message_windows::WindowHandler> parser(options, end, window);
  json::error_code ec;
  const std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
  // Text after the document leaves used short of the body size, and a document that breaks off is
  // an error, so only one complete JSON value passes.
  if (ec || used != body.size() || !parser.done()) return std::nullopt;
  if (total != nullptr) *total = parser.handler().total();
  return parser.handler().result();
}

}  // namespace

tenvora::Result<json::value> message_window(std::string_view body, std::optional<std::uint64_t> end,
                                            std::size_t window) {
  // The last ones: a first pass only counts the messages, so the second builds just the window.
  if (!end) {
    std::size_t total = 0;
    // With end and window both 0 no index is wanted, so this pass builds no message.
    if (!parse_window(body, 0, 0, &total))
      return tenvora::fail(std::string(kSidecarTexts.not_json));
    end = total;
  }
  auto parsed = parse_window(body, *end, window, nullptr);
  if (!parsed) return tenvora::fail(std::string(kSidecarTexts.not_json));
  return std::move(*parsed);
}

}  // namespace tenvora_remote_transport
