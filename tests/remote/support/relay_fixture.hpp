#pragma once

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <future>
#include <vector>

#include "support/dev_relay.hpp"
#include "support/service_fixture.hpp"

namespace remote_test {

// A remote service on a fresh state directory, talking to one development relay per process.
class RelayFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { relay_ = new DevRelay(); }
  static void TearDownTestSuite() {
    delete relay_;
    relay_ = nullptr;
  }

  void SetUp() override {
    relay().reset(app);
    service = make_service();
  }

  // No call may outlive the service it runs on.
  void TearDown() override {
    if (in_flight_.empty()) return;
    release_held();
    for (const auto& call : in_flight_) call.wait();
  }

  virtual std::shared_ptr<tenvora_remote::SecretStore> secret_store() { return memory; }

  std::shared_ptr<tenvora_remote::RemoteService> make_service(
      std::chrono::milliseconds relay_timeout = std::chrono::seconds(10),
      std::shared_ptr<tenvora_remote::FileSteps> file_steps =
          tenvora_remote::default_file_steps()) {
    tenvora_remote::RemoteServiceOptions options;
    options.relay_origin = relay().origin();
    options.relay_timeout = relay_timeout;
    options.secrets = secret_store();
    options.spawn_worker = workers.factory();
    options.file_steps = std::move(file_steps);
    app.link(options);
    auto created = tenvora_remote::RemoteService::create(dir / "remote.json", sidecar(), options);
    EXPECT_TRUE(created) << created.error();
    return created ? *created : nullptr;
  }

  static DevRelay& relay() { return *relay_; }

  tenvora_remote::SnapshotResult start() { return app.run(service->start_pairing(app)); }
  tenvora_remote::SnapshotResult refresh() { return app.run(service->refresh_pairing(app)); }
  tenvora_remote::SnapshotResult confirm() { return app.run(service->confirm_pairing(app)); }
  tenvora_remote::SnapshotResult cancel() { return app.run(service->cancel_pairing(app)); }
  tenvora_remote::SnapshotResult revoke(const std::string& id) {
    return app.run(service->revoke_device(app, id));
  }

  // The open pairing's payload, as the copy command puts it on the clipboard.
  std::string payload() {
    auto copied = service->copy_pairing_code(app);
    EXPECT_TRUE(copied) << copied.error();
    return app.clipboard();
  }

  // The phone's claim of the open pairing.
  boost::json::object claim() {
    boost::json::object body;
    body["payload"] = payload();
    return relay()
        .control(app, "POST", "/__control/claim", boost::json::serialize(body))
        .as_object();
  }

  // Launches a call whose relay reply the relay keeps back (its `<call>.held` switch must be on)
  // and returns once the relay holds that reply; release_held() lets it go.
  std::shared_future<tenvora_remote::SnapshotResult> launch_held(
      const std::string& call, boost::asio::awaitable<tenvora_remote::SnapshotResult> work) {
    auto pending = app.launch(std::move(work)).share();
    in_flight_.push_back(pending);
    const auto held =
        relay().control(app, "POST", "/__control/await-held", R"({"call":")" + call + R"("})");
    EXPECT_TRUE(held.is_object() && held.as_object().contains("held"))
        << boost::json::serialize(held);
    return pending;
  }
  void release_held() { relay().control(app, "POST", "/__control/release"); }

  // Start, claim, refresh and confirm; the route id of the new device.
  std::string pair() {
    EXPECT_TRUE(start());
    claim();
    EXPECT_TRUE(refresh());
    auto confirmed = confirm();
    EXPECT_TRUE(confirmed) << confirmed.error();
    return confirmed && !confirmed->devices.empty() ? confirmed->devices.back().id : "";
  }

  TempDir dir;
  // Outlives the app's threads, on which a stopped worker may still be finishing.
  WorkerLog workers;
  TestApp app;
  std::shared_ptr<tenvora_remote::MemorySecretStore> memory =
      std::make_shared<tenvora_remote::MemorySecretStore>();
  std::shared_ptr<tenvora_remote::RemoteService> service;

 private:
  static inline DevRelay* relay_ = nullptr;
  std::vector<std::shared_future<tenvora_remote::SnapshotResult>> in_flight_;
};

}  // namespace remote_test
