#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "netns/own_namespace.hpp"
#include "support/e2e_host.hpp"
#include "support/numbered_phone_event.hpp"

// The relay stops reading the desktop's socket while the desktop writes a frame larger than the
// socket buffers (made small in the test's own network namespace): the write never ends by itself.
namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using tenvora_remote::protocol::MessageCompleted;

// Sockets made after this take at most a few KiB before a stalled reader holds their writer.
tenvora::Result<void> small_socket_buffers() {
  for (const char* name : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
    std::ofstream file(name);
    file << "4096 4096 4096";
    file.close();
    if (!file) return tenvora::fail(std::string("cannot write ") + name);
  }
  return {};
}

std::size_t desktop_connections(E2eHost& host) {
  std::size_t n = 0;
  const auto requests = E2eHost::relay().control(host.app(), "GET", "/__control/requests");
  for (const auto& r : requests.at("requests").as_array()) {
    const auto& auth = r.at("auth");
    n += r.at("path") == "/v1/connect" && r.at("status") == 101 && auth.is_object() &&
                 auth.at("role") == "desktop"
             ? 1
             : 0;
  }
  return n;
}

// About 65 KB once sealed: far more than a stalled socket takes.
MessageCompleted large_reply(const std::string& mark) {
  return MessageCompleted{"T", "S", mark + std::string(48000, 'x')};
}

std::size_t replies_seen(E2eHost& host, const std::string& mark) {
  std::size_t n = 0;
  for (const auto& e : host.phone().values("event"))
    if (e.at("type") == "message.completed" &&
        e.at("payload").at("content").as_string().starts_with(mark))
      ++n;
  return n;
}

class StalledLink : public ::testing::Test {
 protected:
  void SetUp() override {
    auto own = netns_test::own_network_namespace();
    if (!own) GTEST_SKIP() << own.error();
    // Before the relay and its sockets exist.
    auto small = small_socket_buffers();
    if (!small) GTEST_SKIP() << small.error();
  }

  // The phone has spoken (the desktop can seal for it) and the link is quiet.
  void spoken(E2eHost& host) {
    auto& phone = host.phone();
    ASSERT_FALSE(phone.wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
        << phone.transcript();
    phone.send(numbered_phone_event(1));
    ASSERT_TRUE(remote_test::eventually([&] { return host.device().last_incoming_sequence == 1; }))
        << phone.transcript();
    // The desktop's answer to a first frame (its name, its presence) is out and accepted.
    ASSERT_TRUE(remote_test::eventually([&] {
      bool online = false;
      for (const auto& e : phone.values("event"))
        online = online || e.at("type") == "device.online";
      return online && host.device().pending.empty();
    })) << phone.transcript();
  }
};

// The stall lasts until the test ends it: only a desktop that gives up the write by itself
// reconnects meanwhile, and the reply then arrives once, over the new connection.
TEST_F(StalledLink, AWriteTheRelayStopsTakingIsAbortedAndTheWorkerReconnects) {
  E2eHostOptions extras;
  extras.phone_heartbeat_ms = 200;
  E2eHost host(
      [](tenvora_remote_transport::TransportOptions& options) {
        options.timing.heartbeat = 200ms;
        options.timing.pause_unit = 10ms;
        options.timing.reliable_retry = 10ms;
      },
      extras);
  ASSERT_NO_FATAL_FAILURE(spoken(host));
  const std::size_t before = desktop_connections(host);

  E2eHost::relay().faults(host.app(), R"({"link.stall":{"role":"desktop"}})");
  ASSERT_TRUE(host.queue("s1", large_reply("stalled ")).ok());
  ASSERT_TRUE(remote_test::eventually([&] { return desktop_connections(host) > before; }))
      << "the desktop kept the stalled connection\n"
      << host.phone().transcript();
  ASSERT_TRUE(remote_test::eventually([&] {
    return replies_seen(host, "stalled ") >= 1 && host.device().pending.empty();
  })) << host.phone().transcript();
  const auto used = E2eHost::relay().control(host.app(), "GET", "/__control/faults").at("used");
  EXPECT_TRUE(used.as_object().contains("link.stall")) << json::serialize(used);
  E2eHost::relay().faults(host.app(), "{}");
  EXPECT_EQ(replies_seen(host, "stalled "), 1u) << host.phone().transcript();
}

// Remote access switched off while the worker's write hangs on the stalled socket: the worker
// ends at once rather than when the socket gives up.
TEST_F(StalledLink, SwitchingRemoteAccessOffDuringAStalledWriteEndsTheWorker) {
  E2eHostOptions extras;
  extras.phone_heartbeat_ms = 200;
  E2eHost host({}, extras);
  ASSERT_NO_FATAL_FAILURE(spoken(host));
  ASSERT_EQ(host.service()->worker_count(), 1u);

  E2eHost::relay().faults(host.app(), R"({"link.stall":{"role":"desktop"}})");
  ASSERT_TRUE(host.queue("s1", large_reply("held ")).ok());
  // The reply is in flight: sent, never taken.
  ASSERT_TRUE(remote_test::eventually([&] {
    const auto used = E2eHost::relay().control(host.app(), "GET", "/__control/faults").at("used");
    return used.as_object().contains("link.stall");
  }));
  std::this_thread::sleep_for(200ms);
  ASSERT_FALSE(host.workers_ended());

  auto switched = host.app().run(host.service()->set_enabled(host.app(), false));
  ASSERT_TRUE(switched.ok()) << switched.error();
  EXPECT_TRUE(remote_test::eventually([&] { return host.workers_ended(); }))
      << "the worker stayed in its write";
  E2eHost::relay().faults(host.app(), "{}");
}

}  // namespace
}  // namespace transport_e2e
