/*
 * Builds one page of a conversation's messages for the phone, newest window first and older ones
 * by cursor. The sessions reply is read first, because it tells whether the conversation is listed
 * and whether it is working; only then are the messages read. `safe_conversation_snapshot_page`
 * cuts a window out of the history, turns messages into entries, and drops the oldest until the
 * page fits its byte budget. The cursor is the index where the page starts, which is the exclusive
 * end of the next older page.
 */
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <exception>
#include <vector>

#include "tenvora_remote_transport/sidecar/message_content.hpp"
#include "tenvora_remote_transport/sidecar/text_guards.hpp"
#include "tenvora_sidecar_client/sidecar_json.hpp"

namespace tenvora_remote_transport {

using tenvora_sidecar_client::read_sidecar_json;

namespace {

// Keeps the message's own index beside its JSON, because messages without an entry are skipped and
// the position in the vector no longer tells the position in the history.
struct Entry {
  std::size_t message = 0;  // its index in the whole history
  std::string json;
  std::size_t escaped = 0;  // what `json` costs inside the event's JSON string
};

}  // namespace

// Whether the listed conversation is working. The first session with this id decides; a reply
// without a "sessions" array is an error, and an unlisted id gives the NotFound error that
// `conversation_is_gone` looks for.
tenvora::Result<bool> conversation_activity(const boost::json::value& sessions,
                                            std::string_view conversation_id) {
  const auto* object = sessions.if_object();
  const auto* list = object != nullptr ? object->if_contains("sessions") : nullptr;
  if (list == nullptr || !list->is_array()) return tenvora::fail(kInvalidConversationList);
  for (const auto& session : list->get_array()) {
    const auto* fields = session.if_object();
    if (fields == nullptr) continue;
    const auto* id = fields->if_contains("session_id");
    if (id == nullptr || !id->is_string() || id->get_string() != conversation_id) continue;
    const auto* liveness = fields->if_contains("liveness");
    return liveness != nullptr && liveness->is_string() && liveness->get_string() == "working";
  }
  return conversation_unavailable();
}

// `end` is exclusive, and none means the end of the history. An `end` equal to the message count
// is therefore valid and gives the latest page too.
tenvora::Result<SnapshotPage> safe_conversation_snapshot_page(const boost::json::value& sessions,
                                                              const boost::json::value& messages,
                                                              std::string_view conversation_id,
                                                              std::optional<std::uint64_t> end) {
  if (!valid_conversation_id(conversation_id)) return tenvora::fail(kInvalidConversationId);
  auto active = conversation_activity(sessions, conversation_id);
  if (!active) return std::move(active).take_error();
  const auto* object = messages.if_object();
  const auto* list = object != nullptr ? object->if_contains("messages") : nullptr;
  if (list == nullptr || !list->is_array()) return tenvora::fail(kInvalidConversationSnapshot);
  const auto& history = list->get_array();
  if (end && *end > history.size()) return tenvora::fail(kInvalidConversationCursor);

  const std::size_t stop = end ? static_cast<std::size_t>(*end) : history.size();
  // The window counts messages, not entries: a history 7 messages longer than the window starts at
  // 7, and messages without readable text use up places in it.
  std::size_t start = stop > kSnapshotWindow ? stop - kSnapshotWindow : 0;
  std::vector<Entry> entries;
  try {
    for (std::size_t i = start; i < stop; ++i) {
      if (auto entry = snapshot_message_entry(history[i])) {
        std::string json = boost::json::serialize(*entry);
        const std::size_t escaped = escaped_size(json);
        entries.push_back({i, std::move(json), escaped});
      }
    }
  } catch (const std::exception&) {
    return tenvora::fail(kSnapshotEncodeFailed);
  }

  // The event carries the page as a JSON string, where every quotation mark and backslash of
  // the entries is escaped again: the page is measured as written there. The quotation marks,
  // "[" and "]", and a comma between entries.
  std::size_t total = 4;
  // The unescaped length of the same page, kept in step with `total` so that the string below can
  // be reserved at its exact size.
  std::size_t raw = 2;
  for (const auto& entry : entries) {
    total += entry.escaped;
    raw += entry.json.size();
  }
  // With two entries costing 30 and 50, `total` is 4 + 80 + 1 = 85.
  if (entries.size() > 1) {
    total += entries.size() - 1;
    raw += entries.size() - 1;
  }
  std::size_t first = 0;
  // Drops from the front, so the newest messages stay.
  while (total > kSnapshotItemsMaxBytes && first < entries.size()) {
    // An entry leaves together with its comma, and the last one has none. From 85, dropping the
    // entry of 30 leaves 54, which is 4 + 50.
    const std::size_t comma = entries.size() - first > 1 ? 1 : 0;
    total -= entries[first].escaped + comma;
    raw -= entries[first].json.size() + comma;
    ++first;
    // Moves the page's start to the first entry kept, so that the dropped messages fall into the
    // next older page and are not lost.
    start = first < entries.size() ? entries[first].message : stop;
  }
  if (total > kSnapshotItemsMaxBytes) return tenvora::fail(kSnapshotTooLarge);

  SnapshotPage out;
  out.active = active.value();
  std::string& items = out.page.items_json;
  items.reserve(raw);
  items.push_back('[');
  for (std::size_t i = first; i < entries.size(); ++i) {
    if (i > first) items.push_back(',');
    items += entries[i].json;
  }
  items.push_back(']');
  out.page.has_more = start > 0;
  // A page that starts at message 42 gives "42"; sent back, it becomes `end`, and the next page
  // stops with message 41.
  if (out.page.has_more) out.page.older_cursor = std::to_string(start);
  return out;
}

// Returns the sessions reply only when it lists the conversation, so a caller that stops on
// failure never asks for the messages of an unlisted one. The activity found here is discarded;
// the page reads it again from the reply.
boost::asio::awaitable<tenvora::Result<boost::json::value>> sessions_listing(
    tenvora_remote::SidecarConfig config, std::string conversation_id,
    std::chrono::milliseconds limit) {
  std::vector<std::string> list_path{"v1", "sessions"};
  auto listing =
      read_sidecar_json(std::move(config), std::move(list_path), limit, kConversationReadLimit);
  auto sessions = co_await std::move(listing);
  if (!sessions) co_return std::move(sessions).take_error();
  auto listed = conversation_activity(sessions.value(), conversation_id);
  if (!listed) co_return std::move(listed).take_error();
  co_return std::move(sessions.value());
}

boost::asio::awaitable<tenvora::Result<SnapshotPage>> desktop_conversation_snapshot_page(
    tenvora_remote::SidecarConfig config, std::string conversation_id, std::string cursor,
    std::chrono::milliseconds limit) {
  // The id becomes part of a request path below, so it is checked before anything is read.
  if (!valid_conversation_id(conversation_id)) co_return tenvora::fail(kInvalidConversationId);
  std::optional<std::uint64_t> end;
  if (!cursor.empty()) {
    end = parse_page_cursor(cursor);
    if (!end) co_return tenvora::fail(kInvalidConversationCursor);
  }

  // Passes a copy of `config`, because the messages read still needs it. Each of the two reads is
  // given the full `limit`.
  auto listing = sessions_listing(config, conversation_id, limit);
  auto sessions = co_await std::move(listing);
  if (!sessions) co_return std::move(sessions).take_error();

  std::vector<std::string> messages_path{"v1", "sessions", conversation_id, "messages"};
  auto reading =
      read_sidecar_json(std::move(config), std::move(messages_path), limit, kConversationReadLimit);
  auto messages = co_await std::move(reading);
  if (!messages) co_return std::move(messages).take_error();
  co_return safe_conversation_snapshot_page(sessions.value(), messages.value(), conversation_id,
                                            end);
}

// The kind matters, not only the text: `conversation_is_gone` recognizes the error by NotFound.
tenvora::Error conversation_unavailable() {
  return tenvora::fail(tenvora::ErrorKind::NotFound, kConversationUnavailable);
}

// Other failures, such as an invalid reply or cursor, do not mean that the conversation is gone.
bool conversation_is_gone(const tenvora::Result<SnapshotPage>& page) {
  return !page && page.error_kind() == tenvora::ErrorKind::NotFound;
}

}  // namespace tenvora_remote_transport
