/*
 * Checks how tasks left open by a desktop restart are turned into failure events for the phone.
 * interrupted_keys_of() picks the tasks from the saved state, stable_event_id() derives an id from
 * route, session and task, and restart_report() builds the event that carries this id for one key.
 */
#include "tenvora_remote_transport/tasks/restart_report.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using namespace tenvora_remote_transport;
using namespace protocol_test;

PersistedRemoteTask task(std::string route, std::string id, std::string session, bool done) {
  PersistedRemoteTask t;
  t.route_id = std::move(route);
  t.task_id = std::move(id);
  t.remote_session_id = std::move(session);
  t.completed = done;
  return t;
}

// Built so that each filter has a task to drop: t2 is completed and t3 is on another route,
// leaving t1 and t4 for route_id().
PersistedRemoteState state_with(bool exchange_known) {
  PersistedRemoteState state = PersistedRemoteState::fresh(make_desktop());
  state.devices.push_back(device_for(make_phone(), exchange_known));
  state.tasks = {task(route_id(), "t1", "s1", false), task(route_id(), "t2", "s1", true),
                 task("other-route", "t3", "s1", false), task(route_id(), "t4", "s2", false)};
  return state;
}

TEST(RestartReport, OpenTasksOfTheRouteInListOrder) {
  EXPECT_EQ(interrupted_keys_of(state_with(true), route_id()),
            (std::vector<InterruptedKey>{{"t1", "s1"}, {"t4", "s2"}}));
}

TEST(RestartReport, APhoneThatNeverSentAFrameGetsNoReports) {
  EXPECT_TRUE(interrupted_keys_of(state_with(false), route_id()).empty());
  // Neither a device nor a task is stored under this route; the result is empty rather than an
  // error.
  EXPECT_TRUE(interrupted_keys_of(state_with(true), "unknown").empty());
}

TEST(RestartReport, TheEventIdIsStablePerRouteSessionAndTask) {
  const std::string id = stable_event_id("r", "s", "t");
  EXPECT_EQ(id.size(), 22u);
  EXPECT_EQ(id, stable_event_id("r", "s", "t"));
  EXPECT_NE(id, stable_event_id("r", "s2", "t"));
  EXPECT_NE(id, stable_event_id("r2", "s", "t"));
  // Session before task: swapping them is another id.
  EXPECT_NE(id, stable_event_id("r", "t", "s"));
}

TEST(RestartReport, TheReportIsAValidDesktopEvent) {
  const std::string desktop = key_id(make_desktop().identity_public());
  RemoteEvent report = restart_report(desktop, route_id(), {"t1", "s1"}, kCreatedAt);
  // Validity of the event and the desktop's right to send it are separate checks, and the report
  // must pass both.
  EXPECT_TRUE(report.validate().ok()) << report.validate().error();
  EXPECT_TRUE(desktop_may_send(report.payload));
  EXPECT_EQ(report.session_id, "s1");
  EXPECT_EQ(report.event_id, stable_event_id(route_id(), "s1", "t1"));
  EXPECT_EQ(report.payload,
            EventPayload(TaskFailed{"t1", "desktop_restarted",
                                    "The desktop restarted. Please retry the task."}));
}

}  // namespace
