#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/conversation_fixture.hpp"
#include "support/phone_tasks.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// The phone follows turns that the desktop's own user runs: the agent server runs them as the
// desktop page starts them, and the phone only watches and answers their prompts.
class ConversationFollow : public ConversationFixture {
 protected:
  ConversationFollow()
      : ConversationFixture([](auto& options) {
          // Shortened so the test sees changes pushed without waiting a second per cycle.
          options.timing.snapshot_watch_period = 50ms;
          with_phone_tasks(options);
        }) {}

  // Queues the turn's steps and starts it as the desktop page would.
  void desktop_turn(const std::string& conversation, const std::string& text, json::array steps) {
    host.agent().script(
        json::serialize(json::object{{"session_id", conversation}, {"steps", std::move(steps)}}));
    host.agent().call("POST", "/__control/turn",
                      json::serialize(json::object{{"session_id", conversation}, {"text", text}}));
  }

  // The first snapshot of the request at or after line `from` that satisfies `check`.
  json::value wait_snapshot(const std::string& request, std::size_t from,
                            const std::function<bool(const json::object&)>& check) {
    const auto line = host.phone().wait_for(
        [&](const json::value& l) {
          return desktop_event(l, "conversation.snapshot", request) &&
                 check(l.at("event").at("payload").as_object());
        },
        from);
    return line.is_null() ? line : line.at("event").at("payload");
  }

  // The snapshots of the request the phone has received, in order.
  std::vector<json::object> snapshots(const std::string& request) {
    std::vector<json::object> out;
    for (const auto& line : host.phone().lines())
      if (desktop_event(line, "conversation.snapshot", request))
        out.push_back(line.at("event").at("payload").as_object());
    return out;
  }

  // The conversation's pending inbox items, as the agent server holds them.
  std::vector<json::object> pending(const std::string& conversation) {
    std::vector<json::object> out;
    const auto state = host.agent().call("GET", "/__control/state");
    for (const auto& entry : state.at("inbox").as_array())
      if (entry.at("session_id") == conversation.c_str() && entry.at("state") == "pending")
        out.push_back(entry.as_object());
    return out;
  }

  json::array stored(const std::string& conversation) {
    const auto state = host.agent().call("GET", "/__control/state");
    return state.at("history").at(conversation).as_array();
  }

  // Opens the conversation and waits for its first page.
  json::value open_and_wait(const std::string& request, const std::string& conversation) {
    open(request, conversation);
    return wait("conversation.snapshot", request);
  }
};

bool shows(const json::object& snapshot, const std::string& text) {
  return std::string(snapshot.at("messages_json").as_string()).find(text) != std::string::npos;
}

// The contents of a page's messages, in order.
std::vector<std::string> contents(const json::value& snapshot) {
  std::vector<std::string> out;
  const auto page = json::parse(snapshot.at("messages_json").as_string());
  for (const auto& m : page.as_array()) out.emplace_back(m.at("content").as_string());
  return out;
}

std::vector<std::string> numbered(const std::string& prefix, std::size_t first, std::size_t end) {
  std::vector<std::string> out;
  for (std::size_t i = first; i < end; ++i) out.push_back(prefix + " " + std::to_string(i));
  return out;
}

// A long conversation opens at its last sixty messages; the phone pages back to the first with
// each page's cursor, and a cursor beyond the end is refused without calling the conversation
// deleted.
TEST_F(ConversationFollow, ALongConversationOpensAtItsEndAndPagesBackToTheStart) {
  seed_conversation("e2e_follow_long", 150, "long");
  struct Page {
    std::string request;
    std::string cursor;
    std::size_t first;
    std::size_t end;
    bool has_more;
    std::string older_cursor;
  };
  const std::vector<Page> pages = {
      {"follow-long", "", 90, 150, true, "90"},
      {"follow-long-90", "90", 30, 90, true, "30"},
      {"follow-long-30", "30", 0, 30, false, ""},
  };
  for (const auto& page : pages) {
    open(page.request, "e2e_follow_long", page.cursor);
    const auto shown = wait("conversation.snapshot", page.request);
    ASSERT_FALSE(shown.is_null()) << page.request << host.phone().transcript();
    EXPECT_EQ(shown.at("requested_cursor"), page.cursor.c_str()) << page.request;
    EXPECT_EQ(contents(shown), numbered("long", page.first, page.end)) << page.request;
    EXPECT_EQ(shown.at("has_more"), page.has_more) << page.request;
    EXPECT_EQ(shown.at("older_cursor"), page.older_cursor.c_str()) << page.request;
  }

  open("follow-long-151", "e2e_follow_long", "151");
  const auto beyond = wait("conversation.unavailable", "follow-long-151");
  ASSERT_FALSE(beyond.is_null()) << host.phone().transcript();
  EXPECT_EQ(beyond.at("tombstone"), false);
  EXPECT_EQ(count("conversation.snapshot", "follow-long-151"), 0u);
}

// A turn the desktop runs in the open conversation reaches the phone as it goes: working with its
// first words, then done with its last, under the open request.
TEST_F(ConversationFollow, ADesktopTurnReachesThePhoneActiveAndThenNot) {
  seed_conversation("e2e_follow_turn", 150, "long");
  const auto first = open_and_wait("follow-turn", "e2e_follow_turn");
  ASSERT_FALSE(first.is_null()) << host.phone().transcript();
  EXPECT_EQ(first.at("active"), false);

  // The desktop's user answers the turn's question on the desktop, once the phone saw it working.
  const std::size_t before_turn = host.phone().count();
  desktop_turn("e2e_follow_turn", "Summarise the quarter",
               json::array{json::object{{"say", "Reading the figures"}},
                           json::object{{"question", "Include the forecast?"}},
                           json::object{{"say", "The quarter grew by a tenth"}}});
  const auto working = wait_snapshot("follow-turn", before_turn, [](const json::object& s) {
    return s.at("active") == true && shows(s, "Reading the figures");
  });
  ASSERT_FALSE(working.is_null()) << host.phone().transcript();
  const auto asked = pending("e2e_follow_turn");
  ASSERT_EQ(asked.size(), 1u);
  host.agent().call("POST", "/v1/inbox/" + std::string(asked[0].at("id").as_string()) + "/resolve",
                    R"({"resolution":"yes"})");

  const auto done = wait_snapshot("follow-turn", before_turn, [](const json::object& s) {
    return s.at("active") == false && shows(s, "The quarter grew by a tenth");
  });
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  const auto shown = contents(done);
  ASSERT_EQ(shown.size(), 60u);
  EXPECT_EQ(shown[shown.size() - 3], "Summarise the quarter");
  EXPECT_EQ(shown[shown.size() - 2], "Reading the figures");
  EXPECT_EQ(shown.back(), "The quarter grew by a tenth");
  EXPECT_EQ(done.at("has_more"), true);
  EXPECT_EQ(done.at("older_cursor"), "93");
  EXPECT_GT(done.at("revision").to_number<std::uint64_t>(),
            working.at("revision").to_number<std::uint64_t>());

  // Working from the first page that showed the turn up to its end, and never after it.
  const auto all = snapshots("follow-turn");
  std::size_t seen_working = 0;
  bool ended = false;
  for (const auto& s : all) {
    if (s.at("active") == true) {
      EXPECT_FALSE(ended) << "a working page after the turn's end";
      ++seen_working;
    } else if (shows(s, "The quarter grew by a tenth")) {
      ended = true;
    }
  }
  EXPECT_GE(seen_working, 1u);
  EXPECT_FALSE(all.back().at("active").as_bool());
  EXPECT_EQ(count("conversation.unavailable", "follow-turn"), 0u);
}

// One prompt kind of a desktop turn: the step that raises it, the event that shows it to the
// phone, the phone's answer, the resolution the desktop's inbox receives, and what the turn did
// with it.
struct FollowedPromptCase {
  std::string kind;
  json::object step;
  std::string shown_as;
  std::string id_key;
  std::string answer_type;
  std::function<json::object(const std::string& task, const std::string& id)> answer;
  // The inbox resolution expected (compared as JSON when it parses as an object).
  std::string resolution;
  // Checks the prompt as the phone saw it.
  std::function<void(const json::value& shown)> check_shown;
};

std::vector<FollowedPromptCase> prompt_cases() {
  return {
      {"approval",
       json::object{{"tool", "send_report"},
                    {"arguments", json::object{{"to", "team"}}},
                    {"permission", json::object{{"reason", "Send the report to the team"}}}},
       "approval.required", "approval_id", "approval.approved",
       [](const std::string& task, const std::string& id) {
         return json::object{{"task_id", task}, {"approval_id", id}, {"scope", "once"}};
       },
       "once",
       [](const json::value& shown) {
         EXPECT_EQ(shown.at("summary"), "Send the report to the team");
         EXPECT_NE(std::string(shown.at("tool_name").as_string()).find("send_report"),
                   std::string::npos);
       }},
      {"question", json::object{{"question", "Which quarter?"}}, "question.requested", "request_id",
       "question.responded",
       [](const std::string& task, const std::string& id) {
         return json::object{{"task_id", task}, {"request_id", id}, {"answer", "The third"}};
       },
       "The third",
       [](const json::value& shown) {
         const auto prompt = json::parse(shown.at("prompt_json").as_string());
         EXPECT_EQ(prompt.at("question"), "Which quarter?");
       }},
      {"plan", json::object{{"plan", "1. Gather the figures\n2. Write the summary"}},
       "plan.proposed", "request_id", "plan.responded",
       [](const std::string& task, const std::string& id) {
         return json::object{
             {"task_id", task}, {"request_id", id}, {"approved", true}, {"feedback", "Go"}};
       },
       R"({"approved":true,"feedback":"Go","mode":"interactive"})",
       [](const json::value& shown) {
         EXPECT_EQ(shown.at("plan"), "1. Gather the figures\n2. Write the summary");
       }},
      {"directory",
       json::object{{"directory", json::object{{"reason", "Read the exports"},
                                               {"path", "/home/dev/exports"},
                                               {"writable", false}}}},
       "directory.requested", "request_id", "directory.responded",
       [](const std::string& task, const std::string& id) {
         return json::object{{"task_id", task}, {"request_id", id}, {"granted", true}};
       },
       R"({"granted":true,"path":"/home/dev/exports","writable":false})",
       [](const json::value& shown) {
         EXPECT_EQ(shown.at("path"), "/home/dev/exports");
         EXPECT_EQ(shown.at("writable"), false);
       }},
  };
}

// Each kind of prompt a desktop turn raises reaches the phone once, under the open request's id
// as its task; the phone's answer resolves it on the desktop once, and the turn goes on to its
// end, which the phone sees.
TEST_F(ConversationFollow, APromptOfADesktopTurnIsAnsweredFromThePhone) {
  for (const auto& c : prompt_cases()) {
    SCOPED_TRACE(c.kind);
    const std::string conversation = "e2e_follow_" + c.kind;
    const std::string request = "follow-" + c.kind;
    seed_conversation(conversation, 2, c.kind);
    ASSERT_FALSE(open_and_wait(request, conversation).is_null()) << host.phone().transcript();

    const std::size_t before_turn = host.phone().count();
    desktop_turn(conversation, "Prepare the " + c.kind,
                 json::array{json::object{{"say", "Starting"}}, c.step,
                             json::object{{"say", "All done with the " + c.kind}}});
    const auto shown_line = host.phone().wait_for(
        [&](const json::value& l) {
          return has(l, "event") && l.at("event").at("type") == c.shown_as.c_str();
        },
        before_turn);
    ASSERT_FALSE(shown_line.is_null()) << host.phone().transcript();
    const auto shown = shown_line.at("event").at("payload");
    EXPECT_EQ(shown.at("task_id"), request.c_str());
    const auto waiting = pending(conversation);
    ASSERT_EQ(waiting.size(), 1u);
    const std::string item(waiting[0].at("id").as_string());
    EXPECT_EQ(waiting[0].at("kind"), c.kind.c_str());
    EXPECT_EQ(shown.at(c.id_key), item.c_str());
    c.check_shown(shown);

    send(c.answer_type, c.answer(request, item));
    const auto resolved = wait_resolved(item);
    ASSERT_FALSE(resolved.is_null()) << host.phone().transcript();
    EXPECT_EQ(resolved.at("state"), "resolved");
    const std::string resolution(resolved.at("resolution").as_string());
    if (c.resolution.starts_with("{"))
      EXPECT_EQ(json::parse(resolution), json::parse(c.resolution)) << resolution;
    else
      EXPECT_EQ(resolution, c.resolution);

    const auto done = wait_snapshot(request, before_turn, [&](const json::object& s) {
      return s.at("active") == false && shows(s, "All done with the " + c.kind);
    });
    ASSERT_FALSE(done.is_null()) << host.phone().transcript();
    EXPECT_EQ(count(c.shown_as, request), 1u);
    EXPECT_EQ(requests_to("/v1/inbox/" + item + "/resolve"), 1u);
    EXPECT_EQ(count("task.failed", request), 0u);
    EXPECT_EQ(count("task.completed", request), 0u);
  }

  // What the answers did in their turns: the approved tool ran, the granted folder is the
  // conversation's.
  const auto approved = stored("e2e_follow_approval");
  bool ran = false;
  for (const auto& m : approved) ran = ran || (m.at("role") == "tool" && m.at("content") == "done");
  EXPECT_TRUE(ran) << json::serialize(approved);
  const auto roots = host.agent().call("GET", "/v1/sessions/e2e_follow_directory/roots");
  EXPECT_EQ(roots.at("roots"),
            (json::array{json::object{{"path", "/home/dev/exports"}, {"writable", false}}}));
}

// While a desktop turn waits for its approval, the phone answers it under a wrong id, answers a
// question that was never asked, and asks to stop the turn: the desktop acts on none of them and
// tells the phone of no end. The watcher goes on; the phone's right answer then lets the turn end.
TEST_F(ConversationFollow, WrongAnswersAndAStopAreRefusedAndTheWatcherCarriesOn) {
  const std::string conversation = "e2e_follow_refused";
  seed_conversation(conversation, 2, "refused");
  ASSERT_FALSE(open_and_wait("follow-refused", conversation).is_null())
      << host.phone().transcript();
  const std::size_t before_turn = host.phone().count();
  desktop_turn(conversation, "Clean up the branches",
               json::array{json::object{{"say", "Looking at the branches"}},
                           json::object{{"tool", "delete_branch"},
                                        {"arguments", json::object{{"name", "old"}}},
                                        {"permission", true}},
                           json::object{{"say", "Deleted the old branch"}}});
  const auto asked = wait("approval.required", "follow-refused", before_turn);
  ASSERT_FALSE(asked.is_null()) << host.phone().transcript();
  const std::string item(asked.at("approval_id").as_string());

  send("approval.approved",
       json::object{
           {"task_id", "follow-refused"}, {"approval_id", item + "_other"}, {"scope", "once"}});
  send("question.responded",
       json::object{{"task_id", "follow-refused"}, {"request_id", item}, {"answer", "yes"}});
  send("task.cancel", json::object{{"task_id", "follow-refused"}});
  // The answer that fits, after the others: once it has been taken, they were handled.
  send("approval.approved",
       json::object{{"task_id", "follow-refused"}, {"approval_id", item}, {"scope", "once"}});
  const auto resolved = wait_resolved(item);
  ASSERT_FALSE(resolved.is_null()) << host.phone().transcript();
  EXPECT_EQ(resolved.at("resolution"), "once");

  const auto done = wait_snapshot("follow-refused", before_turn, [](const json::object& s) {
    return s.at("active") == false && shows(s, "Deleted the old branch");
  });
  ASSERT_FALSE(done.is_null()) << host.phone().transcript();
  // One resolution reached the desktop, none for an id it never showed; the turn was not stopped.
  EXPECT_EQ(requests_to("/v1/inbox/" + item + "/resolve"), 1u);
  EXPECT_EQ(requests_to("/v1/inbox/" + item + "_other/resolve"), 0u);
  for (const auto& m : stored(conversation)) {
    EXPECT_NE(m.at("role"), "notice") << json::serialize(m);
  }
  EXPECT_TRUE(host.agent().socket_messages("interrupt").empty());
  for (const auto* type : {"task.failed", "task.completed", "conversation.unavailable"})
    EXPECT_EQ(count(type, "follow-refused"), 0u) << type;
  EXPECT_EQ(count("approval.required", "follow-refused"), 1u);

  // Still watching: a later change on the desktop is pushed.
  const std::size_t after_turn = host.phone().count();
  desktop_turn(conversation, "Anything else?", json::array{json::object{{"say", "Nothing left"}}});
  ASSERT_FALSE(wait_snapshot("follow-refused", after_turn,
                             [](const json::object& s) {
                               return s.at("active") == false && shows(s, "Nothing left");
                             })
                   .is_null())
      << host.phone().transcript();
}

}  // namespace
}  // namespace transport_e2e
