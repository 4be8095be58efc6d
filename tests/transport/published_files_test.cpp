/*
 * Runs one agent file through publication several times and checks when it is offered again. The
 * fixture's constructor builds a core whose state and secret store know the same route and
 * capability as the fake relay, then binds publisher and core into the artifacts callable. Each
 * publish() call runs that callable to its end. The returned objects carry the offers, so how long
 * a test keeps them, and whether it calls queued(), decides what the next call returns.
 */
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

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

// The application's publications, against an agent server and a relay played in memory: a file
// counts as offered only once its announcement is queued.
class PublishedFiles : public ::testing::Test {
 protected:
  PublishedFiles() {
    PersistedRemoteState state = PersistedRemoteState::fresh(remote_test::fixed_identity());
    state.devices.push_back(artifact_test::device_for(phone, kRoute));
    // An ASSERT_ macro returns from its function, which a constructor does not allow, so a failure
    // here is recorded and setup continues.
    EXPECT_TRUE(secrets->save_capability(kRoute, {SecretText(kCapability)}));
    core = std::make_shared<RemoteCore>(
        std::make_shared<FileRemoteStateStore>(dir / "remote.json"), secrets,
        remote_test::fixed_identity(), RuntimeState{std::move(state), std::nullopt, {}, {}},
        remote_test::sidecar(), nullptr, kOrigin,
        RemoteCoreLinks{nullptr, fw::system_clock(), pool.get_executor()});
    // Relay and publisher both read a fixed time one minute after the task's kStart, so no offer
    // ages between calls.
    relay.clock = [] { return kStart + 60'000; };
    publisher->local = agent.http();
    publisher->relay = relay.http();
    publisher->clock = [] { return kStart + 60'000; };
    agent.files["out/report.md"] = agent_file(Bytes{'#', ' ', 'R'});
    artifacts = publish_artifacts_with(publisher, core);
  }

  std::vector<PublishedFile> publish() {
    const SidecarTask task{kRoute, "task-1", "session-1", "conv_1", std::string(), kStart};
    return runtime.run(artifacts(task));
  }

  // Declared before core, publisher and artifacts, so it is destroyed after them: the core is
  // given this pool's executor.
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
    // Kept alive across the second publish(), which therefore returns nothing. The closing brace
    // destroys it without queued(), and that frees the file.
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
  // Must come before clear(): destroying the offer unqueued would free the file, as the block
  // above did.
  again[0].offer.queued();
  again.clear();
  EXPECT_TRUE(publish().empty()) << "an announced offer holds";
}

}  // namespace
