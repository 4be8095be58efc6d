#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <optional>
#include <string>

namespace link_bench {

// The phone work's names, as the phone's lines show them.
inline constexpr const char* kFollowed = "bench_link_followed";
inline constexpr const char* kSecond = "bench_link_second";
inline constexpr const char* kFollowSession = "follow";
inline constexpr const char* kFollowRequest = "follow-1";
inline constexpr const char* kRequestSession = "requests";
inline constexpr const char* kStreamTask = "stream-1";
inline constexpr const char* kCreatedTask = "created-1";
// A tool item becomes a "tool.started" and a "tool.completed".
inline constexpr std::size_t kStreamItems = 100;
inline constexpr std::size_t kStreamEvents = 2 * kStreamItems;
inline constexpr std::size_t kPageMessages = 40;
inline constexpr std::size_t kSecondMessages = 10;

// The three phone requests: what is sent, and the event types that answer one under its request
// id (the refusal: "" for none).
struct PhoneRequest {
  std::string id;
  std::string type;
  boost::json::object payload;
  std::string answer;
  std::string refusal;
};
inline constexpr std::size_t kPhoneRequests = 3;
const PhoneRequest& phone_request(std::size_t n);
// The request event `event` answers, if any.
std::optional<std::size_t> answered_request(const boost::json::object& event);

// The followed conversation's history at change `k`: kPageMessages messages of 1,120 characters,
// its window moved on by one message per change (about 47 KB as a page).
boost::json::array followed_history(std::size_t change);
// What the phone's page should hold for it: {content, role} per message.
boost::json::array followed_page(std::size_t change);

// The desktop event of a phone line, or null for any other line.
const boost::json::object* event_of(const boost::json::value& line);
double received_at(const boost::json::value& line);

// An event of the stream task's tool items.
struct StreamItem {
  bool started = false;
  std::string call_id;
  std::optional<std::size_t> burst;     // "tool.started" only
  std::optional<double> agent_sent_ms;  // "tool.started" only: the agent server's stamp
};
std::optional<StreamItem> stream_item(const boost::json::object& event);

bool is_terminal_of(const boost::json::object& event, const std::string& task_id);
// The change a "conversation.snapshot" of the followed request shows; nothing for another event.
std::optional<std::size_t> followed_change(const boost::json::object& event);
// The followed request's page, parsed; null for another event.
boost::json::value followed_messages(const boost::json::object& event);

}  // namespace link_bench
