#pragma once

#include <functional>
#include <memory>
#include <string>

#include "support/agent_control.hpp"
#include "support/dev_agent_server.hpp"
#include "support/dev_relay.hpp"
#include "support/fixtures.hpp"
#include "support/phone_process.hpp"
#include "support/test_app.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/service/remote_service.hpp"
#include "tenvora_remote/state/file_steps.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote_transport/route_worker.hpp"

namespace transport_e2e {

// What a benchmark changes beside the router: how remote.json is written and where, and
// whether the phone stamps each event's receipt time.
struct E2eHostOptions {
  std::shared_ptr<tenvora_remote::FileSteps> file_steps;  // the real steps when empty
  std::filesystem::path state_dir;                        // a fresh temporary folder when empty
  bool stamp_receipts = false;
};

// The desktop's half under test: the application's remote service with the real route workers,
// paired through the development relay with a phone that runs as its own process, and the
// development agent server as the local agent server. Relay and agent server live as long as
// the process; everything else is fresh per host.
class E2eHost {
 public:
  // `adjust` may shorten durations and choose the router before the first worker starts.
  using Adjust = std::function<void(tenvora_remote_transport::TransportOptions&)>;
  explicit E2eHost(const Adjust& adjust = {}, const E2eHostOptions& extras = {});
  ~E2eHost();
  E2eHost(const E2eHost&) = delete;
  E2eHost& operator=(const E2eHost&) = delete;

  static remote_test::DevRelay& relay();
  static artifact_test::DevAgentServer& agent_server();
  AgentControl& agent() { return agent_; }
  PhoneProcess& phone() { return *phone_; }
  remote_test::TestApp& app() { return app_; }
  const std::shared_ptr<tenvora_remote::RemoteService>& service() const { return service_; }
  const std::string& route_id() const { return route_id_; }
  const std::filesystem::path& state_file() const { return state_file_; }

  // The paired device as the desktop's core holds it now.
  tenvora_remote::PersistedDevice device();
  // The task's record as remote.json holds it now (loaded with its load-time checks).
  std::optional<tenvora_remote::PersistedRemoteTask> record(const std::string& task_id);

 private:
  remote_test::TestApp app_;
  remote_test::TempDir dir_;
  std::filesystem::path state_file_;
  AgentControl agent_;
  std::shared_ptr<tenvora_remote::RemoteService> service_;
  std::string route_id_;
  std::unique_ptr<PhoneProcess> phone_;
};

}  // namespace transport_e2e
