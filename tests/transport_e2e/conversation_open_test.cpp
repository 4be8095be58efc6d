#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>

#include "support/conversation_fixture.hpp"
#include "support/phone_tasks.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

class ConversationOpen : public ConversationFixture {
 protected:
  explicit ConversationOpen(std::chrono::milliseconds prompt_expiry = 10min)
      : ConversationFixture([&](auto& options) {
          // Shortened so the test sees changes pushed without waiting a second per cycle.
          options.timing.snapshot_watch_period = 50ms;
          options.timing.prompt_expiry = prompt_expiry;
          with_phone_tasks(options);
        }) {}
};

// The first page answers the open request; a new message on the desktop is pushed under the same
// request; an older page starts nothing; a cancel is refused and the watcher carries on.
TEST_F(ConversationOpen, TheOpenedConversationIsShownAndFollowed) {
  seed_conversation("e2e_open_a", 2, "first");
  open("open-a", "e2e_open_a");
  const auto first = wait("conversation.snapshot", "open-a");
  ASSERT_FALSE(first.is_null()) << host.phone().transcript();
  EXPECT_EQ(first.at("conversation_id"), "e2e_open_a");
  EXPECT_EQ(first.at("requested_cursor"), "");
  EXPECT_EQ(first.at("active"), false);
  EXPECT_EQ(first.at("has_more"), false);
  const auto shown = json::parse(first.at("messages_json").as_string());
  ASSERT_EQ(shown.as_array().size(), 2u) << shown;
  EXPECT_EQ(shown.at(0), (json::object{{"content", "first 0"}, {"role", "user"}}));
  EXPECT_EQ(shown.at(1), (json::object{{"content", "first 1"}, {"role", "assistant"}}));

  // An older page: answered with its cursor, and no watcher of its own.
  open("open-older", "e2e_open_a", "1");
  const auto older = wait("conversation.snapshot", "open-older");
  ASSERT_FALSE(older.is_null()) << host.phone().transcript();
  EXPECT_EQ(older.at("requested_cursor"), "1");
  EXPECT_EQ(json::parse(older.at("messages_json").as_string()).as_array().size(), 1u);

  // The watcher's first cycle shows the page once more; a change is looked for after that.
  ASSERT_TRUE(remote_test::eventually([&] {
    return count("conversation.snapshot", "open-a") >= 2;
  })) << host.phone().transcript();
  const std::size_t before_change = host.phone().count();
  seed_conversation("e2e_open_a", 3, "second");
  const auto pushed = wait("conversation.snapshot", "open-a", before_change);
  ASSERT_FALSE(pushed.is_null()) << host.phone().transcript();
  EXPECT_EQ(pushed.at("requested_cursor"), "");
  const auto now_shown = json::parse(pushed.at("messages_json").as_string());
  ASSERT_EQ(now_shown.as_array().size(), 3u) << now_shown;
  EXPECT_EQ(now_shown.at(2).at("content"), "second 2");
  EXPECT_GE(pushed.at("revision").to_number<std::uint64_t>(),
            first.at("revision").to_number<std::uint64_t>());
  EXPECT_EQ(count("conversation.snapshot", "open-older"), 1u);

  // Stopping a desktop conversation from the phone is refused, and the phone keeps following it.
  const std::size_t after_cancel = host.phone().count();
  send("task.cancel", json::object{{"task_id", "open-a"}});
  seed_conversation("e2e_open_a", 4, "third");
  const auto again = wait("conversation.snapshot", "open-a", after_cancel);
  ASSERT_FALSE(again.is_null()) << host.phone().transcript();
  EXPECT_EQ(json::parse(again.at("messages_json").as_string()).as_array().size(), 4u);
  EXPECT_EQ(count("task.failed", "open-a"), 0u);
  EXPECT_EQ(count("task.completed", "open-a"), 0u);
}

TEST_F(ConversationOpen, AnUnknownConversationIsUnavailable) {
  open("open-missing", "e2e_no_such_conversation");
  const auto gone = wait("conversation.unavailable", "open-missing");
  ASSERT_FALSE(gone.is_null()) << host.phone().transcript();
  EXPECT_EQ(gone.at("conversation_id"), "e2e_no_such_conversation");
  EXPECT_EQ(gone.at("error_code"), "conversation_not_found");
  EXPECT_EQ(gone.at("tombstone"), true);
  EXPECT_EQ(count("conversation.snapshot", "open-missing"), 0u);
}

// A desktop approval pending in the open conversation reaches the phone under the open request,
// ten minutes to answer; the phone's answer resolves it on the desktop once.
TEST_F(ConversationOpen, ADesktopApprovalIsAnsweredFromThePhone) {
  seed_conversation("e2e_open_b", 1, "ask");
  seed_prompt("e2e_inbox_b", "e2e_open_b", "approval");
  open("open-b", "e2e_open_b");
  const auto asked = wait("approval.required", "open-b");
  ASSERT_FALSE(asked.is_null()) << host.phone().transcript();
  EXPECT_EQ(asked.at("approval_id"), "e2e_inbox_b");
  EXPECT_EQ(asked.at("tool_name"), "send_message");
  EXPECT_EQ(asked.at("summary"), "Post the summary");
  const auto now_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  const auto expires = asked.at("expires_at").to_number<std::uint64_t>();
  EXPECT_GT(expires, now_ms + 9 * 60'000);
  EXPECT_LE(expires, now_ms + 10 * 60'000);

  send("approval.approved",
       json::object{{"task_id", "open-b"}, {"approval_id", "e2e_inbox_b"}, {"scope", "once"}});
  const auto item = wait_resolved("e2e_inbox_b");
  ASSERT_FALSE(item.is_null());
  EXPECT_EQ(item.at("state"), "resolved");
  EXPECT_EQ(item.at("resolution"), "once");
  EXPECT_EQ(count("approval.required", "open-b"), 1u);
}

// A prompt answered on the desktop makes way: the next prompt of the conversation reaches the
// phone while the watcher runs on.
TEST_F(ConversationOpen, APromptAnsweredOnTheDesktopMakesWayForTheNext) {
  seed_conversation("e2e_open_e", 1, "ask");
  seed_prompt("e2e_inbox_e1", "e2e_open_e", "approval");
  open("open-e", "e2e_open_e");
  const auto first = wait("approval.required", "open-e");
  ASSERT_FALSE(first.is_null()) << host.phone().transcript();
  EXPECT_EQ(first.at("approval_id"), "e2e_inbox_e1");

  const std::size_t after_first = host.phone().count();
  resolve_on_desktop("e2e_inbox_e1", "e2e_open_e");
  seed_prompt("e2e_inbox_e2", "e2e_open_e", "approval");
  const auto second = wait("approval.required", "open-e", after_first);
  ASSERT_FALSE(second.is_null()) << host.phone().transcript();
  EXPECT_EQ(second.at("approval_id"), "e2e_inbox_e2");
  EXPECT_EQ(count("approval.required", "open-e"), 2u);
}

// The conversation's files reach the phone once when it is opened, and those of a later turn when
// the turn has ended; none is offered twice.
TEST_F(ConversationOpen, TheConversationsFilesArePublishedOnceAndAfterEachTurn) {
  const auto now_s = static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
  const json::object earlier{
      {"path", "notes.md"}, {"content", "first notes\n"}, {"modified_at", 1765500000}};
  seed_conversation("e2e_open_d", 1, "files");
  seed(json::object{{"artifacts", json::object{{"e2e_open_d", json::array{earlier}}}}});
  open("open-d", "e2e_open_d");
  const auto first = wait("artifact.created", "open-d");
  ASSERT_FALSE(first.is_null()) << host.phone().transcript();
  EXPECT_EQ(first.at("file_name"), "notes.md");

  const std::size_t before_turn = host.phone().count();
  seed(json::object{{"sessions", json::array{json::object{{"session_id", "e2e_open_d"},
                                                          {"liveness", "working"}}}}});
  const auto working = host.phone().wait_for(
      [](const json::value& l) {
        return desktop_event(l, "conversation.snapshot", "open-d") &&
               l.at("event").at("payload").at("active") == true;
      },
      before_turn);
  ASSERT_FALSE(working.is_null()) << host.phone().transcript();

  const std::size_t before_end = host.phone().count();
  const json::object later{
      {"path", "later.md"}, {"content", "written in the turn\n"}, {"modified_at", now_s + 5}};
  seed(json::object{{"artifacts", json::object{{"e2e_open_d", json::array{earlier, later}}}}});
  seed(json::object{
      {"sessions", json::array{json::object{{"session_id", "e2e_open_d"}, {"liveness", "idle"}}}}});
  const auto second = wait("artifact.created", "open-d", before_end);
  ASSERT_FALSE(second.is_null()) << host.phone().transcript();
  EXPECT_EQ(second.at("file_name"), "later.md");
  EXPECT_EQ(count("artifact.created", "open-d"), 2u);
}

// A turn that begins and ends between two cycles is never seen working: its changed messages
// show it, and the file it wrote reaches the phone once.
TEST_F(ConversationOpen, AShortTurnsFileIsPublished) {
  const auto now_s = static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
  const json::object earlier{
      {"path", "before.md"}, {"content", "before the turn\n"}, {"modified_at", 1765500000}};
  seed_conversation("e2e_open_f", 1, "quick");
  seed(json::object{{"artifacts", json::object{{"e2e_open_f", json::array{earlier}}}}});
  open("open-f", "e2e_open_f");
  // The first publication is over once its file is announced.
  ASSERT_FALSE(wait("artifact.created", "open-f").is_null()) << host.phone().transcript();

  const std::size_t before_turn = host.phone().count();
  const json::object written{
      {"path", "quick.md"}, {"content", "written fast\n"}, {"modified_at", now_s + 5}};
  // The whole turn at once: its messages and its file, the conversation idle throughout.
  seed(json::object{
      {"sessions", json::array{json::object{{"session_id", "e2e_open_f"}, {"liveness", "idle"}}}},
      {"history", json::object{{"e2e_open_f", conversation_messages(3, "quick")}}},
      {"artifacts", json::object{{"e2e_open_f", json::array{earlier, written}}}}});
  const auto created = wait("artifact.created", "open-f", before_turn);
  ASSERT_FALSE(created.is_null()) << host.phone().transcript();
  EXPECT_EQ(created.at("file_name"), "quick.md");
  EXPECT_EQ(count("artifact.created", "open-f"), 2u);
}

// An agent server answering garbage for a while is no deletion: the open is refused without a
// tombstone, the watcher rides the failures out and pushes the next change; only a conversation
// the agent server no longer lists is told as deleted, and that ends the watcher.
TEST_F(ConversationOpen, APassingFailureIsNoDeletion) {
  seed_conversation("e2e_open_e", 2, "steady");
  host.agent().faults(R"({"non_json":["/v1/sessions"]})");
  open("open-e-early", "e2e_open_e");
  const auto refused = wait("conversation.unavailable", "open-e-early");
  ASSERT_FALSE(refused.is_null()) << host.phone().transcript();
  EXPECT_EQ(refused.at("tombstone"), false);

  host.agent().faults(R"({"non_json":[]})");
  open("open-e", "e2e_open_e");
  ASSERT_FALSE(wait("conversation.snapshot", "open-e").is_null()) << host.phone().transcript();
  host.agent().faults(R"({"non_json":["/v1/sessions"]})");
  host.agent().call("DELETE", "/__control/requests");
  // Several of the watcher's reads fail before the agent server recovers.
  ASSERT_TRUE(remote_test::eventually([&] { return requests_to("/v1/sessions") >= 3; }));
  const std::size_t before_recovery = host.phone().count();
  host.agent().faults(R"({"non_json":[]})");
  seed_conversation("e2e_open_e", 3, "recovered");
  const auto pushed = wait("conversation.snapshot", "open-e", before_recovery);
  ASSERT_FALSE(pushed.is_null()) << host.phone().transcript();
  EXPECT_EQ(json::parse(pushed.at("messages_json").as_string()).as_array().size(), 3u);
  EXPECT_EQ(count("conversation.unavailable", "open-e"), 0u);

  host.agent().call("DELETE", "/v1/sessions/e2e_open_e");
  const auto gone = wait("conversation.unavailable", "open-e");
  ASSERT_FALSE(gone.is_null()) << host.phone().transcript();
  EXPECT_EQ(gone.at("conversation_id"), "e2e_open_e");
  EXPECT_EQ(gone.at("tombstone"), true);
  EXPECT_EQ(count("conversation.unavailable", "open-e"), 1u);
}

class ConversationOpenExpiry : public ConversationOpen {
 protected:
  ConversationOpenExpiry() : ConversationOpen(300ms) {}
};

// Nobody answers on the phone: once the prompt's time there is up it stays pending on the desktop
// (looking from the phone denies nothing) and is shown to the phone afresh, with a later expiry;
// an answer to it still resolves it.
TEST_F(ConversationOpenExpiry, AnUnansweredApprovalStaysPendingAndIsShownAgain) {
  seed_conversation("e2e_open_c", 1, "ask");
  seed_prompt("e2e_inbox_c", "e2e_open_c", "approval");
  open("open-c", "e2e_open_c");
  const auto first = wait("approval.required", "open-c");
  ASSERT_FALSE(first.is_null()) << host.phone().transcript();
  const std::size_t after_first = host.phone().count();
  const auto again = wait("approval.required", "open-c", after_first);
  ASSERT_FALSE(again.is_null()) << host.phone().transcript();
  EXPECT_EQ(again.at("approval_id"), "e2e_inbox_c");
  EXPECT_GT(again.at("expires_at").to_number<std::uint64_t>(),
            first.at("expires_at").to_number<std::uint64_t>());
  const auto state = host.agent().call("GET", "/__control/state");
  bool pending = false;
  for (const auto& entry : state.at("inbox").as_array())
    if (entry.at("id") == "e2e_inbox_c") pending = entry.at("state") == "pending";
  EXPECT_TRUE(pending) << state;

  // The prompt lives 300 ms on the phone: on a loaded machine an answer can reach the desktop
  // after it lapsed, so the phone answers each showing until one is taken.
  json::value item;
  std::size_t shown_at = host.phone().count();
  for (int showing = 0; showing < 5 && item.is_null(); ++showing) {
    send("approval.approved",
         json::object{{"task_id", "open-c"}, {"approval_id", "e2e_inbox_c"}, {"scope", "once"}});
    item = wait_resolved("e2e_inbox_c", 20);
    if (!item.is_null()) break;
    ASSERT_FALSE(wait("approval.required", "open-c", shown_at).is_null())
        << host.phone().transcript();
    shown_at = host.phone().count();
  }
  ASSERT_FALSE(item.is_null()) << host.phone().transcript();
  EXPECT_EQ(item.at("resolution"), "once");
}

}  // namespace
}  // namespace transport_e2e
