/*
 * Exercises the platform secret store against a real Secret Service, reading items back through
 * the secret-tool command so that the store's own loading code is not the sole witness. The first
 * test calls the store directly. The second runs pairing, a service restart and revocation through
 * the relay fixture, with this store handed to it by overriding secret_store(). An item's account
 * name joins both: a capability is kept under "capability-v1-" plus the route, which is also the
 * device's id.
 */
#include <gtest/gtest.h>

#include "support/relay_fixture.hpp"
#include "tenvora_remote/secrets/platform_secret_store.hpp"

namespace {

using namespace tenvora_remote;

// The store with its write primitive open, to put raw bytes into an item.
class RawPlatformStore : public PlatformSecretStore {
 public:
  using PlatformSecretStore::write;
};

// The account is placed between single quotes in a shell command, so it must contain none itself.
// An empty result stands both for no item and for a command that did not run.
std::string lookup(const std::string& account) {
  std::string out;
  const std::string command =
      "secret-tool lookup service org.kalvereth.tenvora.remote.v2 account '" + account + "'";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

TEST(PlatformSecretStore, KeepsItemsUnderServiceAndAccount) {
  RawPlatformStore store;
  const std::string route = remote_test::route_of(21);
  ASSERT_TRUE(store.delete_capability(route));  // nothing there is no error
  auto none = store.load_capability(route);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(store.save_capability(route, {SecretText("first")}));
  ASSERT_TRUE(store.save_capability(route, {SecretText("second")}));
  EXPECT_EQ(lookup("capability-v1-" + route), R"({"token":"second"})");
  auto loaded = store.load_capability(route);
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((**loaded).token.str(), "second");
  ASSERT_TRUE(store.delete_capability(route));
  EXPECT_EQ(lookup("capability-v1-" + route), "");

  // These two bytes are not valid UTF-8, so the item exists but cannot be decoded. The load has to
  // say so rather than report no identity, and the save below replaces the damaged item.
  ASSERT_TRUE(store.write("desktop-identity-v1", "\xff\xfe"));
  EXPECT_EQ(store.load_identity().error(), "protected Remote storage is invalid");
  ASSERT_TRUE(store.save_identity(remote_test::fixed_identity()));
  auto identity = store.load_identity();
  ASSERT_TRUE(identity && identity->has_value()) << identity.error();
  EXPECT_EQ((**identity).identity_seed, remote_test::fixed_identity().identity_seed);
  EXPECT_EQ(lookup("desktop-identity-v1").size(), 127u);
}

// The whole pairing against the relay, with the capability in the real Secret Service.
class KeyringPairing : public remote_test::RelayFixture {
 protected:
  std::shared_ptr<SecretStore> secret_store() override { return platform; }
  std::shared_ptr<PlatformSecretStore> platform = std::make_shared<PlatformSecretStore>();
};

TEST_F(KeyringPairing, PairRestartAndRevoke) {
  ASSERT_TRUE(start());
  const auto claimed = claim();
  auto refreshed = refresh();
  ASSERT_TRUE(refreshed) << refreshed.error();
  EXPECT_EQ(refreshed->status, RemoteStatus::AwaitingConfirmation);
  EXPECT_EQ(refreshed->pairing->mobile_key_id,
            std::string(claimed.at("mobile_key_id").as_string()));
  auto confirmed = confirm();
  ASSERT_TRUE(confirmed) << confirmed.error();
  ASSERT_EQ(confirmed->devices.size(), 1u);
  const std::string route = confirmed->devices[0].id;
  EXPECT_FALSE(confirmed->pairing);
  EXPECT_EQ(remote_test::mode_of(dir / "remote.json"), 0600u);
  const std::string stored = lookup("capability-v1-" + route);
  EXPECT_TRUE(stored.starts_with(R"({"token":")")) << stored;

  const std::string desktop_id = service->snapshot()->desktop_id;
  // The old service is released first, so the new one has to take its identity and device from
  // storage.
  service.reset();
  service = make_service();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->snapshot()->desktop_id, desktop_id);
  EXPECT_EQ(service->snapshot()->devices.size(), 1u);

  auto revoked = revoke(route);
  ASSERT_TRUE(revoked) << revoked.error();
  EXPECT_TRUE(revoked->devices.empty());
  EXPECT_EQ(app.emitted().back().second, boost::json::serialize(to_json(*revoked)));
  EXPECT_EQ(lookup("capability-v1-" + route), "");
  // The revocation is the newest entry in the relay's log, and its "auth" record shows that the
  // relay accepted the request's authorization.
  const auto requests = relay().control(app, "GET", "/__control/requests").at("requests");
  EXPECT_EQ(requests.as_array().back().at("auth").at("ok"), true);
}

}  // namespace
