#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "support/e2e_host.hpp"

namespace transport_e2e {

// One phone task seen from both ends: what the phone printed for it and what the agent server
// received on its session socket.
class TaskSession {
 public:
  TaskSession(E2eHost& host, std::string task_id) : host_(host), task_id_(std::move(task_id)) {}

  const std::string& id() const { return task_id_; }
  void start(const std::string& content);
  // The phone's summary once its terminal event came (null when none came).
  boost::json::value wait_terminal();
  // The phone's current summary of the task.
  boost::json::value summary();
  // The first desktop event of this task of `type`, waiting for it (null when none came).
  boost::json::value wait_event(const std::string& type);
  // Every desktop event of this task the phone printed so far.
  std::vector<boost::json::value> events() const;
  std::vector<std::string> event_types() const;
  // Sends a task driver command whose arguments get this task's id, e.g. answer("approve", {}).
  void command(const std::string& name, boost::json::object args);

 private:
  E2eHost& host_;
  std::string task_id_;
};

// The agent-server session of a session socket path ("/ws/session/<id>?…").
std::string session_of_path(const std::string& path);

}  // namespace transport_e2e
