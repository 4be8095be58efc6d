#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
#include "tenvora_remote_transport/link/route_worker.hpp"

namespace transport_e2e {

// What a benchmark changes beside the router: how remote.json is written and where, and
// whether the phone stamps each event's receipt time.
struct E2eHostOptions {
  std::shared_ptr<tenvora_remote::FileSteps> file_steps;  // the real steps when empty
  std::filesystem::path state_dir;                        // a fresh temporary folder when empty
  bool stamp_receipts = false;
  // And the desktop frame's sequence and ack.
  bool stamp_frames = false;
  // The phone's heartbeat period; its own default when zero.
  int phone_heartbeat_ms = 0;
  // The keychain (in memory when empty), and the workers' spawner (the real workers with the
  // adjusted options when empty): a test that runs the desktop in another process pairs here
  // with a keychain file and idle workers.
  std::shared_ptr<tenvora_remote::SecretStore> secrets;
  tenvora_remote::SpawnRouteWorker spawn_worker;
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

  // Every route worker started so far has ended (not only been told to stop).
  bool workers_ended() const;
  // The paired device as the desktop's core holds it now.
  tenvora_remote::PersistedDevice device();
  // The task's record as remote.json holds it now (loaded with its load-time checks).
  std::optional<tenvora_remote::PersistedRemoteTask> record(const std::string& task_id);
  // The paired device as remote.json holds it now.
  tenvora_remote::PersistedDevice saved_device();
  // A desktop event for the phone, queued from outside the worker as the application's jobs
  // queue theirs.
  tenvora::Result<void> queue(const std::string& session_id,
                              tenvora_remote::protocol::EventPayload payload);

 private:
  remote_test::TestApp app_;
  remote_test::TempDir dir_;
  std::filesystem::path state_file_;
  AgentControl agent_;
  std::shared_ptr<tenvora_remote_transport::TransportOptions> transport_;
  std::shared_ptr<tenvora_remote::RemoteService> service_;
  std::string route_id_;
  std::unique_ptr<PhoneProcess> phone_;
  struct WorkerEnds {
    std::mutex mutex;
    std::vector<fw::JoinHandle> handles;
  };
  std::shared_ptr<WorkerEnds> worker_ends_ = std::make_shared<WorkerEnds>();
};

}  // namespace transport_e2e
