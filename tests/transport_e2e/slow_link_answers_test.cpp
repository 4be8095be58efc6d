#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "support/phone_tasks.hpp"
#include "support/task_session.hpp"

// The phone answers while the desktop's side of the link is slow and a task's stream fills it.
namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

constexpr int kBurst = 80;

class SlowLinkAnswers : public ::testing::Test {
 protected:
  SlowLinkAnswers() : host([](auto& options) { with_phone_tasks(options); }) {}

  void SetUp() override {
    ASSERT_FALSE(
        host.phone().wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
        << host.phone().transcript();
  }
  void TearDown() override { E2eHost::relay().faults(host.app(), "{}"); }

  // Whether the phone has the burst's last piece of text.
  bool stream_done(const TaskSession& task) {
    const std::string last = "burst " + std::to_string(kBurst - 1) + " ";
    for (const auto& e : task.events()) {
      const auto& payload = e.at("payload").as_object();
      const auto* delta = payload.if_contains("delta");
      if (delta && delta->is_string() &&
          std::string_view(delta->as_string()).find(last) != std::string_view::npos)
        return true;
    }
    return false;
  }

  E2eHost host;
};

// The agent asks for an approval and goes on streaming about six seconds' worth of text for a link
// of 40 KB/s: the phone's approval reaches the agent server while the stream still waits for the
// link, once, and the stream still arrives whole.
TEST_F(SlowLinkAnswers, AnApprovalReachesTheAgentServerWhileTheStreamWaitsForTheLink) {
  host.agent().script(R"({"steps":[
      {"frame":{"json":{"type":"tool_proposed","data":{"name":"run","arguments":{"cmd":"ls"}}}}},
      {"frame":{"json":{"type":"permission_required","data":{"name":"run"}}}},
      {"burst":{"type":"assistant_delta","count":80,"size":3000}},
      {"delay_ms":60000}]})");
  E2eHost::relay().faults(host.app(),
                          R"({"link.bandwidth":{"role":"desktop","bytes_per_second":40000}})");
  TaskSession task(host, "task-slow-approval");
  task.start("stream and ask");
  ASSERT_FALSE(task.wait_event("approval.required").is_null()) << host.phone().transcript();
  task.command("approve", json::object{});

  ASSERT_TRUE(remote_test::eventually(
      [&] { return !host.agent().socket_messages("approval").empty(); }, 30s))
      << host.phone().transcript();
  EXPECT_FALSE(stream_done(task)) << "the stream was through before the answer: it shows nothing";
  const auto approvals = host.agent().socket_messages("approval");
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(approvals[0].at("decision"), "once");

  EXPECT_TRUE(remote_test::eventually([&] { return stream_done(task); }, 60s))
      << host.phone().transcript();
  E2eHost::relay().faults(host.app(), "{}");
  task.command("cancel", json::object{});
  EXPECT_FALSE(task.wait_terminal().is_null()) << host.phone().transcript();
}

}  // namespace
}  // namespace transport_e2e
