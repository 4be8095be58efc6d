#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <memory>

#include <tenvora/build_paths.hpp>
#include "support/conversation_events.hpp"
#include "support/e2e_host.hpp"
#include "support/file_secret_store.hpp"
#include "support/numbered_phone_event.hpp"
#include "support/task_session.hpp"
#include "tenvora_remote/state/frame_log.hpp"
#include "tenvora_remote/state/state_codec.hpp"
#include "tenvora_remote/state/state_store.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;

bool line_is(const json::value& line, const std::string& key, const std::string& text) {
  return has(line, key) && line.at(key).is_string() && line.at(key).as_string() == text;
}

std::size_t lines_with(const LineProcess& process, const std::string& key,
                       const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : process.lines()) n += line_is(line, key, text) ? 1 : 0;
  return n;
}

json::value route_links(E2eHost& host) {
  const auto links = E2eHost::relay().control(host.app(), "GET", "/__control/links");
  for (const auto& r : links.at("routes").as_array())
    if (r.at("route_id").as_string() == host.route_id()) return r;
  return nullptr;
}

// A host whose state and keychain stay in `dir` across the desktops started on it; the desktop's
// worker runs in the harness process, not here.
E2eHostOptions restart_options(const remote_test::TempDir& dir,
                               const std::filesystem::path& keychain) {
  E2eHostOptions extras;
  extras.state_dir = dir.path();
  extras.secrets = std::make_shared<FileSecretStore>(keychain);
  extras.spawn_worker = tenvora_remote::idle_route_workers();
  extras.phone_heartbeat_ms = 200;
  return extras;
}

// The desktop in a process of its own on the host's remote.json and keychain file; `hold` is the
// content of a phone event whose handling never finishes. `application`: the phone's events go
// to the application's router on the development agent server.
std::unique_ptr<LineProcess> start_desktop(E2eHost& host, const std::filesystem::path& keychain,
                                           const std::string& hold = "", bool application = false,
                                           int heartbeat_ms = 200) {
  std::vector<std::string> command{build_paths::transport_e2e_desktop(),
                                   "--state=" + host.state_file().string(),
                                   "--keychain=" + keychain.string(),
                                   "--relay=" + E2eHost::relay().origin(),
                                   "--route=" + host.route_id(),
                                   "--heartbeat-ms=" + std::to_string(heartbeat_ms),
                                   "--hold=" + hold};
  if (application) {
    command.push_back("--agent=" + E2eHost::agent_server().ws_url());
    command.push_back("--token=" + E2eHost::agent_server().token());
  }
  auto desktop = std::make_unique<LineProcess>(command);
  const auto ready = desktop->wait_for([](const json::value& l) { return has(l, "ready"); });
  if (ready.is_null()) ADD_FAILURE() << "the desktop did not start\n" << desktop->transcript();
  return desktop;
}

// Ten desktop events wait with the first in flight (the relay took it and never accepted it), and a
// phone event is being handled, when the desktop is killed. Started again on the same files, it
// sends the frame in flight again with the same text and sequence, which the relay answers as a
// replay; the phone gets the ten once each, and the phone event comes again and is handled.
TEST(DesktopRestart, NothingIsLostOrRepeatedWhenTheDesktopIsKilled) {
  remote_test::TempDir dir;
  const auto keychain = dir.path() / "keychain.json";
  E2eHost host({}, restart_options(dir, keychain));
  auto& phone = host.phone();
  auto& app = host.app();
  ASSERT_FALSE(phone.wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
      << phone.transcript();

  auto desktop = start_desktop(host, keychain, "phone 2");
  phone.send(numbered_phone_event(1));
  ASSERT_FALSE(
      desktop->wait_for([](const json::value& l) { return line_is(l, "routed", "phone 1"); })
          .is_null())
      << desktop->transcript();
  // The desktop's own first frames (its name, its presence) are out and accepted.
  ASSERT_TRUE(remote_test::eventually([&] {
    const auto saved = host.saved_device();
    bool online = false;
    for (const auto& e : phone.values("event")) online = online || e.at("type") == "device.online";
    return online && saved.last_incoming_sequence == 1 && saved.pending.empty() &&
           saved.next_outgoing_sequence - 1 == phone.values("event").size();
  })) << phone.transcript();
  const auto first = host.saved_device().next_outgoing_sequence;

  E2eHost::relay().faults(app, R"({"link.withhold_accept":{"role":"desktop"}})");
  for (int n = 1; n <= 10; ++n)
    desktop->send(json::object{{"queue", "desktop " + std::to_string(n)}});
  ASSERT_FALSE(
      desktop->wait_for([](const json::value& l) { return line_is(l, "queued", "desktop 10"); })
          .is_null())
      << desktop->transcript();
  ASSERT_FALSE(phone
                   .wait_for([](const json::value& l) {
                     return has(l, "event") && l.at("event").at("type") == "message.delta";
                   })
                   .is_null())
      << phone.transcript();

  const auto before = host.saved_device();
  ASSERT_EQ(before.pending.size(), 10u) << phone.transcript() << desktop->transcript();
  EXPECT_EQ(before.pending.front().sequence, first);
  auto taken = route_links(host).at("from").at("desktop").at("frames").as_array();
  ASSERT_EQ(taken.back().at("sequence").to_number<std::uint64_t>(), first)
      << json::serialize(taken);
  EXPECT_EQ(taken.back().at("accepted"), 0) << json::serialize(taken);

  // A phone event whose handling is under way when the desktop dies.
  phone.send(numbered_phone_event(2));
  ASSERT_FALSE(
      desktop->wait_for([](const json::value& l) { return line_is(l, "holding", "phone 2"); })
          .is_null())
      << desktop->transcript();
  desktop->kill();
  EXPECT_EQ(host.saved_device().last_incoming_sequence, 1u);
  EXPECT_EQ(host.saved_device().pending, before.pending);

  E2eHost::relay().faults(app, "{}");
  auto again = start_desktop(host, keychain);
  ASSERT_FALSE(again->wait_for([](const json::value& l) { return line_is(l, "routed", "phone 2"); })
                   .is_null())
      << again->transcript();

  const auto deltas = [&] {
    std::vector<std::string> out;
    for (const auto& e : phone.values("event"))
      if (e.at("type") == "message.delta")
        out.emplace_back(e.at("payload").at("delta").as_string());
    return out;
  };
  ASSERT_TRUE(remote_test::eventually([&] {
    const auto saved = host.saved_device();
    return deltas().size() >= 10 && saved.pending.empty() && saved.last_incoming_sequence == 2;
  })) << phone.transcript()
      << again->transcript();
  std::vector<std::string> expected;
  for (int n = 1; n <= 10; ++n) expected.push_back("desktop " + std::to_string(n));
  EXPECT_EQ(deltas(), expected) << phone.transcript();

  // The frame in flight went out again byte for byte under its sequence, and the relay took it
  // only once.
  const auto route = route_links(host);
  const auto& replays = route.at("from").at("desktop").at("replays").as_array();
  bool replayed = false;
  for (const auto& r : replays)
    if (r.at("sequence").to_number<std::uint64_t>() == first) {
      replayed = true;
      EXPECT_TRUE(r.at("same_text").as_bool()) << json::serialize(r);
    }
  EXPECT_TRUE(replayed) << json::serialize(route);
  std::vector<std::uint64_t> sequences;
  for (const auto& f : route.at("from").at("desktop").at("frames").as_array())
    sequences.push_back(f.at("sequence").to_number<std::uint64_t>());
  for (std::size_t i = 0; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], i + 1);
  EXPECT_EQ(sequences.size(), host.saved_device().next_outgoing_sequence - 1);

  // The held event was handled once, by the desktop started again, and never by the killed one.
  EXPECT_EQ(lines_with(*desktop, "routed", "phone 2"), 0u);
  EXPECT_EQ(lines_with(*again, "routed", "phone 2"), 1u) << again->transcript();
  EXPECT_EQ(lines_with(*again, "routed", "phone 1"), 0u) << again->transcript();
  EXPECT_TRUE(phone.values("issue").empty()) << phone.transcript();
}

// A remote.json written by a build that kept the pending frames inside it, with five desktop
// events waiting (the first in flight, never accepted): the desktop started on it sends each of
// them once.
TEST(DesktopRestart, FramesListedInsideAnOlderRemoteJsonAreSent) {
  remote_test::TempDir dir;
  const auto keychain = dir.path() / "keychain.json";
  E2eHost host({}, restart_options(dir, keychain));
  auto& phone = host.phone();
  auto& app = host.app();
  ASSERT_FALSE(phone.wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
      << phone.transcript();

  auto desktop = start_desktop(host, keychain);
  phone.send(numbered_phone_event(1));
  ASSERT_TRUE(remote_test::eventually([&] {
    const auto saved = host.saved_device();
    return saved.last_incoming_sequence == 1 && saved.pending.empty() &&
           saved.next_outgoing_sequence - 1 == phone.values("event").size();
  })) << phone.transcript();

  E2eHost::relay().faults(app, R"({"link.withhold_accept":{"role":"desktop"}})");
  for (int n = 1; n <= 5; ++n)
    desktop->send(json::object{{"queue", "desktop " + std::to_string(n)}});
  ASSERT_FALSE(
      desktop->wait_for([](const json::value& l) { return line_is(l, "queued", "desktop 5"); })
          .is_null())
      << desktop->transcript();
  desktop->kill();

  auto saved = tenvora_remote::FileRemoteStateStore(host.state_file()).load();
  ASSERT_TRUE(saved && saved->has_value());
  ASSERT_GE((**saved).devices.at(0).pending.size(), 5u);
  remote_test::write_text(host.state_file(), tenvora_remote::encode_state(**saved));
  const auto log = dir.path() / tenvora_remote::frame_log_name(host.route_id());
  ASSERT_TRUE(std::filesystem::remove(log));

  E2eHost::relay().faults(app, "{}");
  auto again = start_desktop(host, keychain);
  const auto deltas = [&] {
    std::vector<std::string> out;
    for (const auto& e : phone.values("event"))
      if (e.at("type") == "message.delta")
        out.emplace_back(e.at("payload").at("delta").as_string());
    return out;
  };
  ASSERT_TRUE(remote_test::eventually([&] {
    return deltas().size() >= 5 && host.saved_device().pending.empty();
  })) << phone.transcript()
      << again->transcript();
  EXPECT_EQ(deltas(), (std::vector<std::string>{"desktop 1", "desktop 2", "desktop 3", "desktop 4",
                                                "desktop 5"}))
      << phone.transcript();
  EXPECT_NE(remote_test::read_text(host.state_file()).find(R"("pending": [])"), std::string::npos);
  EXPECT_TRUE(phone.values("issue").empty()) << phone.transcript();
}

// The phone opens a conversation and the desktop dies while it reads the page from the agent
// server. The request was never acknowledged, so the relay brings it again to the desktop started
// anew, which answers it.
TEST(DesktopRestart, AnOpenRequestCutShortByAKillIsAnsweredAfterTheRestart) {
  remote_test::TempDir dir;
  const auto keychain = dir.path() / "keychain.json";
  E2eHost host({}, restart_options(dir, keychain));
  auto& phone = host.phone();
  ASSERT_FALSE(phone.wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
      << phone.transcript();
  auto desktop = start_desktop(host, keychain, "", /*application=*/true);
  phone.send(json::parse(R"({"device":{"type":"device.online"}})"));
  ASSERT_TRUE(remote_test::eventually([&] {
    return host.saved_device().last_incoming_sequence == 1;
  })) << phone.transcript()
      << desktop->transcript();

  const json::object seeded{
      {"sessions", json::array{json::object{
                       {"session_id", "e2e_kill"}, {"title", "Open me"}, {"liveness", "idle"}}}},
      {"history", json::object{{"e2e_kill", conversation_messages(2, "kept")}}}};
  host.agent().call("POST", "/__control/seed", json::serialize(seeded));
  host.agent().faults(R"({"http":{"/v1/sessions/*/messages":{"delay_ms":60000}}})");
  phone.send(
      json::object{{"send", json::object{{"type", "conversation.open"},
                                         {"payload", json::object{{"request_id", "open-kill"},
                                                                  {"conversation_id", "e2e_kill"},
                                                                  {"before_cursor", ""}}},
                                         {"session_id", "open-session"}}}});
  const auto reading = [&] {
    const auto record = host.agent().call("GET", "/__control/requests");
    for (const auto& r : record.at("requests").as_array())
      if (r.at("kind") == "http" && r.at("path") == "/v1/sessions/e2e_kill/messages") return true;
    return false;
  };
  ASSERT_TRUE(remote_test::eventually(reading)) << desktop->transcript();
  desktop->kill();
  EXPECT_EQ(host.saved_device().last_incoming_sequence, 1u) << "counted before it was answered";

  host.agent().faults(R"({"http":{}})");
  auto again = start_desktop(host, keychain, "", /*application=*/true);
  const auto answered = phone.wait_for(
      [](const json::value& l) { return desktop_event(l, "conversation.snapshot", "open-kill"); });
  ASSERT_FALSE(answered.is_null()) << phone.transcript() << again->transcript();
  EXPECT_EQ(json::parse(answered.at("event").at("payload").at("messages_json").as_string())
                .as_array()
                .size(),
            2u);
  EXPECT_TRUE(
      remote_test::eventually([&] { return host.saved_device().last_incoming_sequence == 2; }));
  EXPECT_TRUE(phone.values("issue").empty()) << phone.transcript();
}

// Lines of the phone from `from` on for which `match` holds.
std::size_t count_from(const LineProcess& process, std::size_t from,
                       const std::function<bool(const json::value&)>& match) {
  const auto lines = process.lines();
  std::size_t n = 0;
  for (std::size_t i = from; i < lines.size(); ++i) n += match(lines[i]) ? 1 : 0;
  return n;
}

// A desktop event of this task the phone printed that ends it.
bool task_end(const json::value& line, const std::string& task_id) {
  if (!has(line, "event")) return false;
  const auto& event = line.at("event");
  const auto* id = event.at("payload").as_object().if_contains("task_id");
  return id != nullptr && *id == task_id.c_str() &&
         (event.at("type") == "task.failed" || event.at("type") == "task.completed");
}

// Four tasks run and the relay takes the desktop's frames without accepting them until 64 wait;
// the phone then creates a conversation and starts a fifth task. Neither request's answers fit, so
// neither is counted, and the desktop is killed with SIGKILL there. With the relay well again the
// desktop is started anew on the same files: the relay brings both requests again, and each is
// answered exactly once, within a minute, with at most one reconnect.
TEST(DesktopRestart, RequestsMadeWhileTheWindowIsFullAreAnsweredOnceAfterAKill) {
  remote_test::TempDir dir;
  const auto keychain = dir.path() / "keychain.json";
  E2eHost host({}, restart_options(dir, keychain));
  auto& phone = host.phone();
  auto& app = host.app();
  ASSERT_FALSE(phone.wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
      << phone.transcript();
  // A heartbeat long enough that the frame in flight is not given up while the window is full.
  auto desktop = start_desktop(host, keychain, "", /*application=*/true, 10'000);

  std::vector<std::unique_ptr<TaskSession>> live;
  for (int i = 0; i < 4; ++i) {
    host.agent().script(R"({"steps":[{"say":"working"},{"delay_ms":120000}]})");
    live.push_back(std::make_unique<TaskSession>(host, "task-live-" + std::to_string(i)));
    live.back()->start("long");
    ASSERT_FALSE(live.back()->wait_event("message.delta").is_null()) << phone.transcript();
  }
  ASSERT_TRUE(remote_test::eventually([&] { return host.saved_device().pending.empty(); }))
      << phone.transcript() << desktop->transcript();

  E2eHost::relay().faults(app, R"({"link.withhold_accept":{"role":"desktop","times":null}})");
  for (int n = 0; n < 64; ++n)
    desktop->send(json::object{{"queue", "fill-" + std::to_string(n)}, {"reply", true}});
  ASSERT_FALSE(
      desktop->wait_for([](const json::value& l) { return line_is(l, "queued", "fill-63"); })
          .is_null())
      << desktop->transcript();
  const auto full = host.saved_device();
  ASSERT_EQ(full.pending.size(), 64u);

  phone.send(
      json::object{{"send", json::object{{"type", "conversation.create"},
                                         {"payload", json::object{{"request_id", "r-1"},
                                                                  {"task_id", "task-created"},
                                                                  {"content", "hello"}}},
                                         {"session_id", "create-session"}}}});
  TaskSession fifth(host, "task-fifth");
  fifth.start("one too many");
  // Both reached the desktop, which routed the first (its record is saved).
  const auto delivered = [&] {
    const auto links = E2eHost::relay().control(app, "GET", "/__control/links");
    for (const auto& r : links.at("routes").as_array()) {
      if (r.at("route_id").as_string() != host.route_id()) continue;
      const auto& frames = r.at("from").at("mobile").at("frames").as_array();
      return !frames.empty() &&
             frames.back().at("sequence").to_number<std::uint64_t>() ==
                 full.last_incoming_sequence + 2 &&
             frames.back().at("deliveries").to_number<int>() >= 1;
    }
    return false;
  };
  ASSERT_TRUE(remote_test::eventually(delivered)) << phone.transcript();
  ASSERT_TRUE(remote_test::eventually([&] { return host.record("task-created").has_value(); }))
      << desktop->transcript();
  desktop->kill();
  EXPECT_EQ(host.saved_device().last_incoming_sequence, full.last_incoming_sequence)
      << "counted without its answers";

  E2eHost::relay().faults(app, "{}");
  const std::size_t restart = phone.count();
  const auto restarted_at = std::chrono::steady_clock::now();
  auto again = start_desktop(host, keychain, "", /*application=*/true);
  const auto created = [](const json::value& l) {
    return desktop_event(l, "conversation.created", "r-1");
  };
  const auto answered = [&] {
    return count_from(phone, restart, created) >= 1 &&
           count_from(phone, restart, [](auto& l) { return task_end(l, "task-fifth"); }) >= 1 &&
           count_from(phone, restart, [](auto& l) { return task_end(l, "task-created"); }) >= 1;
  };
  ASSERT_TRUE(remote_test::eventually(answered, std::chrono::seconds(60)))
      << phone.transcript() << again->transcript();
  EXPECT_LE(std::chrono::steady_clock::now() - restarted_at, std::chrono::seconds(60));
  // Settled: both counted, and every frame of the desktop taken by the phone.
  ASSERT_TRUE(remote_test::eventually([&] {
    const auto saved = host.saved_device();
    return saved.last_incoming_sequence >= full.last_incoming_sequence + 2 &&
           saved.pending.empty() &&
           count_from(phone, 0, [](auto& l) { return has(l, "event"); }) + 0 >=
               saved.next_outgoing_sequence - 1;
  })) << phone.transcript();

  EXPECT_EQ(count_from(phone, 0, created), 1u) << phone.transcript();
  EXPECT_EQ(count_from(phone, 0, [](auto& l) { return task_end(l, "task-fifth"); }), 1u)
      << phone.transcript();
  EXPECT_EQ(count_from(phone, 0, [](auto& l) { return task_end(l, "task-created"); }), 1u)
      << phone.transcript();
  for (int i = 0; i < 4; ++i) {
    const std::string id = "task-live-" + std::to_string(i);
    EXPECT_EQ(count_from(phone, 0, [&](auto& l) { return task_end(l, id); }), 1u) << id;
  }
  const auto desktop_online = [](const json::value& l) {
    return has(l, "presence") && l.at("presence").at("role") == "desktop" &&
           l.at("presence").at("online") == true;
  };
  EXPECT_LE(count_from(phone, restart, desktop_online), 2u) << "more than one reconnect";
}

}  // namespace
}  // namespace transport_e2e
