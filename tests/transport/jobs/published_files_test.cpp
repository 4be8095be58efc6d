#include <gtest/gtest.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <framework/async/timeout.hpp>
#include <set>

#include "support/artifact_support.hpp"
#include "support/fake_peers.hpp"
#include "support/service_fixture.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_artifact/publish.hpp"
#include "tenvora_remote_transport/jobs/session_bridge.hpp"

namespace {

using namespace tenvora_remote;
using namespace tenvora_remote_transport;
using artifact_test::agent_file;
using artifact_test::Bytes;

const std::string kRoute = remote_test::route_of(7);
const std::string kCapability = b64_encode(Bytes(32, 0x5c));
const std::string kOrigin = "https://relay.tenvora.example";
constexpr std::uint64_t kStart = 1'800'000'000'000;

// A peer whose chosen request waits until it is cancelled, so a publication can be cut short at
// that point; every other request reaches the peer played in memory.
class StallingSeam : public fw::net::HttpSeam {
 public:
  using Choice = std::function<bool(const fw::net::HttpRequest&)>;
  StallingSeam(std::shared_ptr<fw::net::HttpSeam> peer, Choice stalls)
      : peer_(std::move(peer)), stalls_(std::move(stalls)) {}

  // Told once the chosen request waits.
  std::function<void()> on_stall;

  boost::asio::awaitable<std::unique_ptr<fw::net::SeamResponse>> send(
      fw::net::HttpRequest request) override {
    if (stalls_(request)) {
      boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                      boost::asio::steady_timer::time_point::max());
      if (on_stall) on_stall();
      co_await never.async_wait(boost::asio::use_awaitable);
    }
    auto sending = peer_->send(std::move(request));
    co_return co_await std::move(sending);
  }

 private:
  std::shared_ptr<fw::net::HttpSeam> peer_;
  Choice stalls_;
};

// The `n`th request of this method whose URL holds `part`.
StallingSeam::Choice nth(std::string method, std::string part, int n) {
  return [method, part, n, seen = 0](const fw::net::HttpRequest& request) mutable {
    return request.method == method && request.url.find(part) != std::string::npos && ++seen == n;
  };
}

boost::asio::awaitable<void> until_cancelled(boost::asio::steady_timer& timer) {
  boost::system::error_code cancelled;
  co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, cancelled));
}

// Runs a publication until `peer` stalls, then cuts it short as an ended job does; true when it
// ended so, without its files.
boost::asio::awaitable<bool> cut_short_at_stall(TaskArtifacts& artifacts, SidecarTask task,
                                                StallingSeam& peer) {
  boost::asio::steady_timer stalled(co_await boost::asio::this_coro::executor,
                                    boost::asio::steady_timer::time_point::max());
  peer.on_stall = [&stalled] { stalled.cancel(); };
  auto racing = fw::race(artifacts(task), until_cancelled(stalled));
  auto raced = co_await std::move(racing);
  peer.on_stall = nullptr;
  co_return !raced.first.has_value();
}

// The application's publications, against an agent server and a relay played in memory: a file
// counts as offered only once its announcement is queued.
class PublishedFiles : public ::testing::Test {
 protected:
  PublishedFiles() {
    PersistedRemoteState state = PersistedRemoteState::fresh(remote_test::fixed_identity());
    state.devices.push_back(artifact_test::device_for(phone, kRoute));
    EXPECT_TRUE(secrets->save_capability(kRoute, {SecretText(kCapability)}));
    core = std::make_shared<RemoteCore>(
        std::make_shared<FileRemoteStateStore>(dir / "remote.json"), secrets,
        remote_test::fixed_identity(), RuntimeState{std::move(state), std::nullopt, {}, {}},
        remote_test::sidecar(), nullptr, kOrigin,
        RemoteCoreLinks{nullptr, fw::system_clock(), pool.get_executor()});
    relay.clock = [] { return kStart + 60'000; };
    publisher->local = agent.http();
    publisher->relay = relay.http();
    publisher->clock = [] { return kStart + 60'000; };
    agent.files["out/report.md"] = agent_file(Bytes{'#', ' ', 'R'});
    artifacts = publish_artifacts_with(publisher, core);
  }

  static SidecarTask task() {
    return SidecarTask{kRoute, "task-1", "session-1", "conv_1", std::string(), kStart};
  }

  std::vector<PublishedFile> publish() { return runtime.run(artifacts(task())); }

  // A publication cut short once `peer` stalls; true when it was.
  bool publish_until_stalled(StallingSeam& peer) {
    return runtime.run(cut_short_at_stall(artifacts, task(), peer));
  }

  boost::asio::thread_pool pool{2};
  remote_test::TempDir dir;
  artifact_test::PrivateTmp tmp;
  artifact_test::Phone phone = artifact_test::phone(7);
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<RemoteCore> core;
  artifact_test::FakeAgent agent;
  artifact_test::FakeRelay relay{b64_encode(remote_test::fixed_identity().identity_public()),
                                 kCapability};
  std::shared_ptr<artifact::ArtifactPublisher> publisher =
      std::make_shared<artifact::ArtifactPublisher>();
  TaskArtifacts artifacts;
  artifact_test::TestRuntime runtime;
};

TEST_F(PublishedFiles, AFileWhoseAnnouncementWasNeverQueuedIsOfferedAgain) {
  std::string first_id;
  {
    auto first = publish();
    ASSERT_EQ(first.size(), 1u);
    first_id = first[0].file.artifact_id;
    EXPECT_TRUE(publish().empty()) << "held while its announcement may still be queued";
  }
  // Dropped unannounced (the follower ended, the send failed): the next publication offers it,
  // though the file is older than that publication's start.
  auto again = publish();
  ASSERT_EQ(again.size(), 1u) << "the unannounced offer blocked the file for its hour";
  EXPECT_NE(again[0].file.artifact_id, first_id);
  again[0].offer.queued();
  again.clear();
  EXPECT_TRUE(publish().empty()) << "an announced offer holds";
}

// A publication cut short (its worker ended, the conversation was opened again) after an offer
// was made forgets every offer whose announcement was never queued: the next publication offers
// each file again rather than withholding it for the offer's hour.
TEST_F(PublishedFiles, APublicationCutShortWithholdsNoFile) {
  struct Cut {
    const char* where;
    bool on_relay;
    StallingSeam::Choice stalls;
  };
  const Cut cuts[] = {
      {"the second file's download", false, nth("GET", "/download", 2)},
      {"the second file's grant", true, nth("POST", "/grants", 2)},
      {"the second file's upload", true, nth("PUT", "/v1/artifacts", 2)},
  };
  agent.files["out/second.md"] = agent_file(Bytes{'2'});
  const auto local = publisher->local;
  const auto relay_peer = publisher->relay;
  for (const Cut& cut : cuts) {
    agent.files["out/report.md"].modified_at += 1;  // a new version: not offered before
    agent.files["out/second.md"].modified_at += 1;
    auto stalling = std::make_shared<StallingSeam>(cut.on_relay ? relay_peer : local, cut.stalls);
    (cut.on_relay ? publisher->relay : publisher->local) = stalling;
    const std::size_t stored = relay.stored.size();
    ASSERT_TRUE(publish_until_stalled(*stalling)) << cut.where;
    EXPECT_EQ(relay.stored.size(), stored + 1) << cut.where << ": the first file was not offered";
    EXPECT_TRUE(tmp.names().empty()) << cut.where;

    auto again = publish();
    std::set<std::string> names;
    for (auto& file : again) {
      names.insert(file.file.file_name);
      file.offer.queued();
    }
    EXPECT_EQ(names, (std::set<std::string>{"report.md", "second.md"}))
        << cut.where << ": a file stayed withheld";
    publisher->local = local;
    publisher->relay = relay_peer;
  }
}

}  // namespace
