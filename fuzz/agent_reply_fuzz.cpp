// The agent server's replies that the phone's link reads: the sessions list, a conversation's
// messages, the inbox, a delivery's reply and the artifact list. [reader, number] then the body;
// the messages reader takes the sessions reply, "\n~~~\n", then the messages reply.
#include <boost/json.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote_artifact/local_artifact.hpp"
#include "tenvora_remote_transport/sidecar/conversation_delivery.hpp"
#include "tenvora_remote_transport/sidecar/conversation_list_page.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"

namespace {

using namespace tenvora_remote_transport;

// The messages and inbox readers ask for this one conversation. It is not drawn from the input, so
// a reply has to carry this id itself to concern it.
constexpr std::string_view kConversation = "s-welcome";

// What the phone receives is a compact JSON array.
void check_page(const ConversationPage& page) {
  auto items = tenvora_remote::protocol::parse_json(page.items_json);
  FUZZ_CHECK(items && items->is_array(), page.items_json);
  // Serializing the parsed array must give back the same bytes. Text such as [ 1 ] would fail,
  // because the serializer writes no spaces.
  FUZZ_CHECK(boost::json::serialize(*items) == page.items_json, page.items_json);
  // A cursor may appear only when there is more to read. The reverse is not demanded: a page may
  // say has_more and give no cursor.
  FUZZ_CHECK(page.has_more || page.older_cursor.empty(), page.older_cursor);
  if (!page.older_cursor.empty())
    FUZZ_CHECK(parse_page_cursor(page.older_cursor).has_value(), page.older_cursor);
}

void sessions_list(const boost::json::value& reply, std::uint64_t offset) {
  auto page = safe_conversation_list_page(reply, offset);
  // Refusing the reply is a valid outcome, provided the error says something.
  if (!page) {
    FUZZ_CHECK(!page.error().empty(), "an empty error");
    return;
  }
  check_page(*page);
}

void messages(std::string_view body, std::uint64_t end_number) {
  const auto at = body.find("\n~~~\n");
  if (at == std::string_view::npos) return;
  auto sessions = tenvora_remote::protocol::parse_json(body.substr(0, at));
  // The separator is five bytes long, so the messages reply starts at + 5. The search stops at the
  // first separator, and a later one stays in the second part.
  auto messages = tenvora_remote::protocol::parse_json(body.substr(at + 5));
  if (!sessions || !messages) return;
  // 0: the latest page; else the page before message end_number - 1.
  const std::optional<std::uint64_t> end =
      end_number == 0 ? std::nullopt : std::optional<std::uint64_t>(end_number - 1);
  (void)conversation_activity(*sessions, kConversation);
  auto page = safe_conversation_snapshot_page(*sessions, *messages, kConversation, end);
  if (!page) {
    FUZZ_CHECK(!page.error().empty(), "an empty error");
    return;
  }
  check_page(page->page);
  // This size limit is checked for snapshots only; sessions_list does not apply it.
  FUZZ_CHECK(page->page.items_json.size() <= kSnapshotItemsMaxBytes, page->page.items_json);
}

void inbox(const boost::json::value& reply) {
  auto prompt = first_pending_prompt(reply, kConversation);
  if (!prompt) {
    FUZZ_CHECK(prompt.error() == "invalid local inbox response", prompt.error());
    return;
  }
  // The result has two layers: a success may still hold no prompt, meaning nothing is pending. The
  // id is therefore checked only when the inner value is present.
  if (*prompt) FUZZ_CHECK(valid_inbox_id((*prompt)->id()), (*prompt)->id());
}

void delivery(const boost::json::value& reply) {
  auto mode = delivery_mode(reply, "delivery_1");
  if (mode) FUZZ_CHECK(*mode == "started" || *mode == "steered", *mode);
}

void artifact_list(std::string_view body) {
  auto list = tenvora_remote::artifact::parse_local_artifact_list(body);
  if (!list) FUZZ_CHECK(list.error() == "invalid local artifact list", list.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::uint64_t number = data[1];
  // The first byte modulo 5 picks the reader: 0 sessions, 1 messages, 2 inbox, 3 delivery, 4
  // artifacts. A first byte of 7 gives 2, the inbox.
  switch (data[0] % 5) {
    case 0:
    case 2:
    case 3: {
      // These three readers take a parsed value and share this parse. The messages and artifact
      // readers receive the raw text instead.
      auto reply = tenvora_remote::protocol::parse_json(body);
      if (!reply) return 0;  // the request's "not JSON" failure
      if (data[0] % 5 == 0) sessions_list(*reply, number);
      if (data[0] % 5 == 2) inbox(*reply);
      if (data[0] % 5 == 3) delivery(*reply);
      break;
    }
    case 1:
      messages(body, number);
      break;
    default:
      artifact_list(body);
  }
  return 0;
}
