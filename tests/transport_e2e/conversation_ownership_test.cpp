#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/conversation_fixture.hpp"
#include "support/phone_tasks.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

std::size_t shown_messages(const json::value& snapshot) {
  return json::parse(snapshot.at("messages_json").as_string()).as_array().size();
}

// One desktop conversation seen by the phone through an open request, a continuation, or both,
// with the watcher's and the monitor's cycles shortened; `limits` shortens publishing's.
class ConversationOwnership : public ConversationFixture {
 protected:
  explicit ConversationOwnership(
      const std::optional<tenvora_remote::artifact::PublishLimits>& limits = std::nullopt)
      : ConversationFixture([&](auto& options) {
          options.timing.snapshot_watch_period = 50ms;
          options.timing.conversation_tick = 50ms;
          with_phone_tasks(options, limits);
        }) {}

  void continue_conversation(const std::string& conversation_id, const std::string& task_id,
                             const std::string& content) {
    send("conversation.continue",
         json::object{
             {"conversation_id", conversation_id}, {"task_id", task_id}, {"content", content}});
  }

  // The first snapshot under `id` at or after line `from` showing `count` messages.
  json::value wait_snapshot(const std::string& id, std::size_t count, std::size_t from = 0) {
    const auto line = host.phone().wait_for(
        [&](const json::value& l) {
          return desktop_event(l, "conversation.snapshot", id) &&
                 shown_messages(l.at("event").at("payload")) == count;
        },
        from);
    return line.is_null() ? line : line.at("event").at("payload");
  }

  // The task's end as the phone got it (null when none came).
  json::value wait_end(const std::string& task_id) {
    const auto line = host.phone().wait_for([&](const json::value& l) {
      return desktop_event(l, "task.completed", task_id) ||
             desktop_event(l, "task.failed", task_id);
    });
    return line.is_null() ? line : line.at("event");
  }

  std::vector<json::value> payloads(const std::string& type, const std::string& id) {
    std::vector<json::value> out;
    for (const auto& line : host.phone().lines())
      if (desktop_event(line, type, id)) out.push_back(line.at("event").at("payload"));
    return out;
  }

  // How many GET requests whose path (with its query) begins with `prefix` the agent server
  // received since its record was cleared.
  std::size_t gets_to(const std::string& prefix) {
    std::size_t n = 0;
    const auto record = host.agent().call("GET", "/__control/requests");
    for (const auto& r : record.at("requests").as_array()) {
      if (r.at("kind") != "http" || r.at("method") != "GET") continue;
      n += std::string(r.at("path").as_string()).starts_with(prefix) ? 1 : 0;
    }
    return n;
  }
};

// The phone follows a desktop conversation and continues it at once: the watcher goes on
// pushing pages, while the prompt and the file of the delivered turn reach the phone once, under
// the continuation only. Once the continuation has ended, the watcher takes its prompts back.
TEST_F(ConversationOwnership, AWatcherBesideAContinuationLeavesItsPromptsAndFilesToIt) {
  const std::string conversation = "e2e_shared_a";
  seed_conversation(conversation, 1, "before");
  open("open-w", conversation);
  ASSERT_FALSE(wait_snapshot("open-w", 1).is_null()) << host.phone().transcript();

  host.agent().script(R"({"session_id":"e2e_shared_a","steps":[
      {"tool":"shell","arguments":{"command":"ls"},"permission":true},
      {"file":{"path":"result.md","content":"the listing\n"}},
      {"delay_ms":400},
      {"say":"Listed and written"}]})");
  continue_conversation(conversation, "task-own-1", "List the files");
  const auto asked = wait("approval.required", "task-own-1");
  ASSERT_FALSE(asked.is_null()) << host.phone().transcript();
  const std::string approval_id(asked.at("approval_id").as_string());

  // While the prompt waits on the desktop, the watcher looks at the conversation again and again
  // (each look reads its messages; the monitor reads the inbox beside every read of its own), and
  // must not show the prompt under the open request.
  host.agent().call("DELETE", "/__control/requests");
  const std::string messages_path = "/v1/sessions/" + conversation + "/messages";
  EXPECT_TRUE(remote_test::eventually([&] {
    return gets_to(messages_path) >= gets_to("/v1/inbox?") + 3;
  })) << "the watcher did not look, or read the prompts itself";
  EXPECT_EQ(count("approval.required", "open-w"), 0u) << host.phone().transcript();

  send("approval.approved",
       json::object{{"task_id", "task-own-1"}, {"approval_id", approval_id}, {"scope", "once"}});
  const auto end = wait_end("task-own-1");
  ASSERT_FALSE(end.is_null()) << host.phone().transcript();
  EXPECT_EQ(end.at("type"), "task.completed") << json::serialize(end);

  // Both kept the phone's view up to date during the turn.
  bool watcher_saw_working = false;
  for (const auto& page : payloads("conversation.snapshot", "open-w"))
    watcher_saw_working = watcher_saw_working || page.at("active") == true;
  EXPECT_TRUE(watcher_saw_working) << host.phone().transcript();
  const auto followed = payloads("conversation.snapshot", "task-own-1");
  ASSERT_FALSE(followed.empty()) << host.phone().transcript();
  EXPECT_EQ(followed.front().at("conversation_id"), conversation.c_str());

  const auto files = payloads("artifact.created", "task-own-1");
  ASSERT_EQ(files.size(), 1u) << host.phone().transcript();
  EXPECT_EQ(files[0].at("file_name"), "result.md");
  EXPECT_EQ(count("approval.required", "task-own-1"), 1u);

  // The continuation is over: the watcher goes on, and a new desktop prompt is its to show.
  const std::size_t after_end = host.phone().count();
  seed(json::object{{"history", json::object{{conversation, conversation_messages(5, "after")}}}});
  seed_prompt("e2e_inbox_after", conversation, "approval");
  const auto later = wait_snapshot("open-w", 5, after_end);
  ASSERT_FALSE(later.is_null()) << host.phone().transcript();
  EXPECT_EQ(later.at("active"), false);
  EXPECT_EQ(json::parse(later.at("messages_json").as_string()).at(4).at("content"), "after 4");
  const auto shown = wait("approval.required", "open-w", after_end);
  ASSERT_FALSE(shown.is_null()) << host.phone().transcript();
  EXPECT_EQ(shown.at("approval_id"), "e2e_inbox_after");

  // That look also published the turn's files; one more page shows it is over. The file the
  // continuation offered is not offered again.
  seed(json::object{{"history", json::object{{conversation, conversation_messages(6, "after")}}}});
  ASSERT_FALSE(wait_snapshot("open-w", 6, after_end).is_null()) << host.phone().transcript();
  EXPECT_EQ(count("artifact.created", "open-w"), 0u) << host.phone().transcript();
  EXPECT_EQ(count("artifact.created", "task-own-1"), 1u);
  EXPECT_EQ(count("approval.required", "open-w"), 1u);
  EXPECT_EQ(count("approval.required", "task-own-1"), 1u);
  EXPECT_EQ(count("task.completed", "task-own-1"), 1u);
}

// An agent server that never answers a file's download: publishing gives up within its time
// limit (far shorter than the phone's wait here), whoever publishes, and the publisher carries
// on. The file left out is not lost: once the agent server answers again, the same publisher's
// next publication offers it, though it was written before that publication's start.
class SilentSidecar : public ConversationOwnership {
 protected:
  SilentSidecar()
      : ConversationOwnership(tenvora_remote::artifact::PublishLimits{2'000ms, 2'000ms, 300ms}) {}

  void silence_downloads(bool silent) {
    host.agent().faults(silent ? R"({"http":{"/v1/sessions/*/artifacts/download":{"never":true}}})"
                               : R"({"http":{}})");
  }

  std::string download_path(const std::string& conversation) {
    return "/v1/sessions/" + conversation + "/artifacts/download";
  }
};

TEST_F(SilentSidecar, TheWatcherGivesUpOnTheFileCarriesOnAndOffersItLater) {
  const std::string conversation = "e2e_silent_w";
  seed_conversation(conversation, 1, "quiet");
  seed(json::object{
      {"artifacts",
       json::object{{conversation, json::array{json::object{{"path", "quiet.md"},
                                                            {"content", "kept quiet\n"},
                                                            {"modified_at", 1765500000}}}}}}});
  silence_downloads(true);
  open("open-silent", conversation);
  ASSERT_FALSE(wait_snapshot("open-silent", 1).is_null()) << host.phone().transcript();
  // The watcher's first look publishes the conversation's files and meets the silence.
  ASSERT_TRUE(remote_test::eventually([&] { return gets_to(download_path(conversation)) >= 1; }));

  const std::size_t before_change = host.phone().count();
  seed_conversation(conversation, 2, "quiet");
  const auto pushed = wait_snapshot("open-silent", 2, before_change);
  ASSERT_FALSE(pushed.is_null()) << host.phone().transcript();
  EXPECT_EQ(count("artifact.created", "open-silent"), 0u) << host.phone().transcript();
  EXPECT_EQ(count("conversation.unavailable", "open-silent"), 0u);

  // A later turn on the desktop ends: its publication offers the old file too.
  silence_downloads(false);
  const std::size_t before_turn = host.phone().count();
  seed(json::object{{"sessions", json::array{json::object{{"session_id", conversation},
                                                          {"liveness", "working"}}}}});
  ASSERT_FALSE(host.phone()
                   .wait_for(
                       [](const json::value& l) {
                         return desktop_event(l, "conversation.snapshot", "open-silent") &&
                                l.at("event").at("payload").at("active") == true;
                       },
                       before_turn)
                   .is_null())
      << host.phone().transcript();
  seed(json::object{
      {"sessions", json::array{json::object{{"session_id", conversation}, {"liveness", "idle"}}}},
      {"history", json::object{{conversation, conversation_messages(3, "quiet")}}}});
  const auto offered = wait("artifact.created", "open-silent", before_turn);
  ASSERT_FALSE(offered.is_null()) << host.phone().transcript();
  EXPECT_EQ(offered.at("file_name"), "quiet.md");
  EXPECT_EQ(count("artifact.created", "open-silent"), 1u);
}

TEST_F(SilentSidecar, TheMonitorGivesUpOnTheFileEndsItsTaskAndTheNextOffersIt) {
  const std::string conversation = "e2e_silent_m";
  seed_conversation(conversation, 1, "quiet");
  silence_downloads(true);
  host.agent().script(R"({"session_id":"e2e_silent_m","steps":[
      {"file":{"path":"unheard.md","content":"never downloaded\n"}},
      {"delay_ms":200},
      {"say":"Written"}]})");
  continue_conversation(conversation, "task-silent-1", "Write it down");
  const auto end = wait_end("task-silent-1");
  ASSERT_FALSE(end.is_null()) << host.phone().transcript();
  EXPECT_EQ(end.at("type"), "task.completed") << json::serialize(end);
  EXPECT_EQ(count("artifact.created", "task-silent-1"), 0u) << host.phone().transcript();
  // It was the download the monitor waited on, and gave up.
  EXPECT_GE(gets_to(download_path(conversation)), 1u);

  // With the agent server answering again, the next continuation offers it.
  silence_downloads(false);
  host.agent().script(R"({"session_id":"e2e_silent_m","steps":[{"say":"Again"}]})");
  continue_conversation(conversation, "task-silent-2", "Once more");
  const auto next = wait_end("task-silent-2");
  ASSERT_FALSE(next.is_null()) << host.phone().transcript();
  EXPECT_EQ(next.at("type"), "task.completed") << json::serialize(next);
  const auto files = payloads("artifact.created", "task-silent-2");
  ASSERT_EQ(files.size(), 1u) << host.phone().transcript();
  EXPECT_EQ(files[0].at("file_name"), "unheard.md");
  EXPECT_EQ(count("artifact.created", "task-silent-1"), 0u);
}

}  // namespace
}  // namespace transport_e2e
