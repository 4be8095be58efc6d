/*
 * Holds both sides of the phone work's data: the requests and history pages that go in, and the
 * readers that recognise their traces in the phone's lines. A line goes through event_of first,
 * and the other readers then test the event found, turning down one that is not theirs. The index
 * at the front of each message later tells which change a page shows.
 */
#include "phone_lines.hpp"

#include <boost/json.hpp>

namespace link_bench {

namespace json = boost::json;

namespace {

constexpr std::size_t kMessageChars = 1120;

// For index 7 the text is "m7 " and then the filler, repeated and cut to exactly kMessageChars, so
// messages have the same length whatever their index.
std::string message_text(std::size_t index) {
  static const std::string kFiller =
      "The launch notes are drafted, the figures checked twice and the open questions listed "
      "for tomorrow's review. ";
  std::string text = "m" + std::to_string(index) + " ";
  while (text.size() < kMessageChars) text += kFiller;
  text.resize(kMessageChars);
  return text;
}

const char* role_of(std::size_t index) {
  return index % 2 ? "assistant" : "user";
}

const json::object* payload_of(const json::object& event) {
  const auto* payload = event.if_contains("payload");
  return payload ? payload->if_object() : nullptr;
}

bool field_is(const json::object& object, const char* key, const std::string& text) {
  const auto* value = object.if_contains(key);
  return value != nullptr && value->is_string() && value->get_string() == text;
}

}  // namespace

// n must be below kPhoneRequests. The table is built at the first call and kept until the program
// ends, so the reference may be held.
const PhoneRequest& phone_request(std::size_t n) {
  // Older-page forms where the desktop has them: answered once, never followed, so a second
  // answer would show.
  static const PhoneRequest kRequests[] = {
      {"list-1", "conversation.list.request",
       json::object{{"request_id", "list-1"}, {"before_cursor", "0"}}, "conversation.list.snapshot",
       "conversation.list.failed"},
      {"open-2", "conversation.open",
       json::object{{"request_id", "open-2"},
                    {"conversation_id", kSecond},
                    {"before_cursor", std::to_string(kSecondMessages)}},
       "conversation.snapshot", "conversation.unavailable"},
      {"create-1", "conversation.create",
       json::object{
           {"request_id", "create-1"}, {"task_id", kCreatedTask}, {"content", "Plan the week"}},
       "conversation.created", ""},
  };
  return kRequests[n];
}

std::optional<std::size_t> answered_request(const json::object& event) {
  const auto* payload = payload_of(event);
  const auto* type = event.if_contains("type");
  if (payload == nullptr || type == nullptr || !type->is_string()) return std::nullopt;
  for (std::size_t n = 0; n < kPhoneRequests; ++n) {
    const auto& request = phone_request(n);
    const bool answers = type->get_string() == request.answer ||
                         (!request.refusal.empty() && type->get_string() == request.refusal);
    // The type alone does not settle it: the followed conversation's pages are
    // "conversation.snapshot" too, and only their request id keeps them from counting as the
    // answer to open-2.
    if (answers && field_is(*payload, "request_id", request.id)) return n;
  }
  return std::nullopt;
}

// Change 3 holds messages 3 to 42, so it shares 39 with change 2 and adds one at the end.
json::array followed_history(std::size_t change) {
  json::array out;
  for (std::size_t i = change; i < change + kPageMessages; ++i)
    out.push_back(json::object{{"role", role_of(i)},
                               {"content", message_text(i)},
                               {"ts", 1765500000 + static_cast<std::int64_t>(i)}});
  return out;
}

// Has to use the same indexes and texts as followed_history, or a correct page would look wrong.
json::array followed_page(std::size_t change) {
  json::array out;
  for (std::size_t i = change; i < change + kPageMessages; ++i)
    out.push_back(json::object{{"content", message_text(i)}, {"role", role_of(i)}});
  return out;
}

// The pointer leads into the line, so it is good only as long as the line lives.
const json::object* event_of(const json::value& line) {
  const auto* object = line.if_object();
  const auto* event = object ? object->if_contains("event") : nullptr;
  return event ? event->if_object() : nullptr;
}

double received_at(const json::value& line) {
  return line.at("received_at_ms").to_number<double>();
}

std::optional<StreamItem> stream_item(const json::object& event) {
  const auto* payload = payload_of(event);
  if (payload == nullptr || !field_is(*payload, "task_id", kStreamTask)) return std::nullopt;
  const bool started = field_is(event, "type", "tool.started");
  if (!started && !field_is(event, "type", "tool.completed")) return std::nullopt;
  StreamItem item;
  item.started = started;
  item.call_id = std::string(payload->at("call_id").as_string());
  if (started) {
    boost::system::error_code ec;
    // The input is JSON kept as text inside the event. When it cannot be parsed or lacks either
    // field, burst and stamp stay empty, yet the item is still returned and counts as a stream
    // event.
    const auto input = json::parse(payload->at("input_json").as_string(), ec);
    const auto* fields = ec ? nullptr : input.if_object();
    if (fields != nullptr && fields->contains("burst") && fields->contains("sent_at_ms")) {
      item.burst = fields->at("burst").to_number<std::size_t>();
      item.agent_sent_ms = fields->at("sent_at_ms").to_number<double>();
    }
  }
  return item;
}

bool is_terminal_of(const json::object& event, const std::string& task_id) {
  const auto* payload = payload_of(event);
  return payload != nullptr && field_is(*payload, "task_id", task_id) &&
         (field_is(event, "type", "task.completed") || field_is(event, "type", "task.failed"));
}

json::value followed_messages(const json::object& event) {
  const auto* payload = payload_of(event);
  if (payload == nullptr || !field_is(event, "type", "conversation.snapshot") ||
      !field_is(*payload, "request_id", kFollowRequest))
    return nullptr;
  boost::system::error_code ec;
  auto messages = json::parse(payload->at("messages_json").as_string(), ec);
  // Text that does not parse gives null, the same as another event.
  return ec ? json::value(nullptr) : messages;
}

std::optional<std::size_t> followed_change(const json::object& event) {
  const auto messages = followed_messages(event);
  // messages has to stay a named value, as list, newest and content all point into it.
  const auto* list = messages.if_array();
  if (list == nullptr || list->empty()) return std::nullopt;
  const auto* newest = list->back().if_object();
  const auto* content = newest ? newest->if_contains("content") : nullptr;
  if (content == nullptr || !content->is_string()) return std::nullopt;
  // "m<index> …", the newest index being the change's first plus kPageMessages - 1.
  const std::string text(content->get_string());
  if (text.size() < 2 || text[0] != 'm') return std::nullopt;
  // For "m42 …" the space is at 3, so substr(1, 2) gives 42.
  const std::size_t index = std::stoul(text.substr(1, text.find(' ') - 1));
  // Indexes are unsigned: 38 would give 39 - 40 and wrap round to a huge change. 42 gives 43 - 40,
  // which is change 3.
  if (index + 1 < kPageMessages) return std::nullopt;
  return index + 1 - kPageMessages;
}

}  // namespace link_bench
