/*
 * Turns the agent server's sessions reply into one page of the conversation list for the phone. A
 * cursor is parsed into an offset first, then the sessions are read, and
 * `safe_conversation_list_page` cuts the page and reduces each session to four checked fields. The
 * cursor of the next page is a position in the server's list, so it refers to whatever order and
 * length that list has when the next request reads it.
 */
#include "tenvora_remote_transport/sidecar/conversation_list_page.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <exception>
#include <vector>

#include "tenvora_remote_transport/sidecar/text_guards.hpp"
#include "tenvora_sidecar_client/sidecar_json.hpp"

namespace tenvora_remote_transport {

using tenvora_sidecar_client::read_sidecar_json;

namespace {

constexpr std::size_t kUpdatedAtMaxBytes = 80;

// Timestamps as the agent server writes them (ISO 8601 with an offset); anything else is dropped
// rather than shown.
std::string safe_updated_at(const boost::json::value* value) {
  if (value == nullptr || !value->is_string()) return {};
  const std::string_view text = value->get_string();
  // Too long a text is dropped whole, since a cut timestamp could still look like a complete one.
  if (text.size() > kUpdatedAtMaxBytes) return {};
  // Looks at characters only and does not parse a date. None of the allowed characters needs
  // escaping in JSON.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '.' || c == ':' ||
           c == 'T' || c == 'Z';
  });
  return plain ? std::string(text) : std::string();
}

// A missing value or one that is not a string counts as different, so a session without "liveness"
// is shown as not active.
bool string_equals(const boost::json::value* value, std::string_view wanted) {
  return value != nullptr && value->is_string() && value->get_string() == wanted;
}

}  // namespace

std::optional<boost::json::object> conversation_list_entry(const boost::json::value& session) {
  const auto* object = session.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* id = object->if_contains("session_id");
  // Without a usable id the session is left out altogether; the other fields have fallbacks
  // instead.
  if (id == nullptr || !id->is_string() || !valid_conversation_id(id->get_string()))
    return std::nullopt;
  // The default title stands in for a missing title or one of another type, not for an empty
  // string.
  const auto* title = object->if_contains("title");
  const std::string_view title_text = title != nullptr && title->is_string()
                                          ? std::string_view(title->get_string())
                                          : std::string_view("New conversation");

  // Members are serialized in the order they are inserted, which here is alphabetical.
  boost::json::object entry;
  entry["active"] = string_equals(object->if_contains("liveness"), "working");
  entry["conversation_id"] = id->get_string();
  entry["title"] =
      bounded_text(title_text, kConversationTitleMaxChars, kConversationTitleMaxEscapedBytes);
  entry["updated_at"] = safe_updated_at(object->if_contains("updated_at"));
  return entry;
}

tenvora::Result<ConversationPage> safe_conversation_list_page(const boost::json::value& list,
                                                              std::uint64_t offset) {
  const auto* object = list.if_object();
  const auto* sessions = object != nullptr ? object->if_contains("sessions") : nullptr;
  if (sessions == nullptr || !sessions->is_array()) return tenvora::fail(kInvalidConversationList);
  const auto& all = sessions->get_array();
  // An offset equal to the count is valid and gives the page "[]" with no cursor.
  if (offset > all.size()) return tenvora::fail(kInvalidListCursor);

  const std::size_t start = static_cast<std::size_t>(offset);
  // Takes the minimum with what is left, so `end` cannot pass the list: with 10 sessions and
  // offset 8, at most 2 are read.
  const std::size_t end = start + std::min(kConversationListPageSize, all.size() - start);
  boost::json::array entries;
  for (std::size_t i = start; i < end; ++i) {
    // A skipped session still uses up its place, so a page can hold fewer entries than the page
    // size, even none, while `has_more` is true.
    if (auto entry = conversation_list_entry(all[i])) entries.emplace_back(std::move(*entry));
  }

  ConversationPage page;
  try {
    page.items_json = boost::json::serialize(entries);
  } catch (const std::exception&) {
    return tenvora::fail(kListEncodeFailed);
  }
  page.has_more = end < all.size();
  // Counts sessions, not entries, so that skipped ones are not read again: a page that covers
  // sessions 0 to 19 gives "20", which comes back as the next offset.
  if (page.has_more) page.older_cursor = std::to_string(end);
  return page;
}

boost::asio::awaitable<tenvora::Result<ConversationPage>> desktop_conversation_list_page(
    tenvora_remote::SidecarConfig config, std::string cursor, std::chrono::milliseconds limit) {
  std::uint64_t offset = 0;
  // No cursor means the first page; a malformed one fails before any request is made.
  if (!cursor.empty()) {
    const auto parsed = parse_page_cursor(cursor);
    if (!parsed) co_return tenvora::fail(kInvalidListCursor);
    offset = *parsed;
  }
  std::vector<std::string> segments{"v1", "sessions"};
  auto reading =
      read_sidecar_json(std::move(config), std::move(segments), limit, kConversationReadLimit);
  auto list = co_await std::move(reading);
  if (!list) co_return std::move(list).take_error();
  co_return safe_conversation_list_page(list.value(), offset);
}

}  // namespace tenvora_remote_transport
