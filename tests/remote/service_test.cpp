#include <gtest/gtest.h>

#include <functional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "support/service_fixture.hpp"
#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/state/state_codec.hpp"

namespace {

using namespace tenvora_remote;
using remote_test::TempDir;

class ServiceTest : public ::testing::Test {
 protected:
  // Sleeps the test left waiting (a copied code's expiry) end while the runtime still runs.
  ~ServiceTest() override { clock->close(); }

  // Each call gives new options that share the fixture's secrets, clock and worker log. That
  // sharing lets a later service find the identity and capabilities an earlier one stored.
  RemoteServiceOptions options() {
    RemoteServiceOptions o;
    o.relay_origin = "https://relay.tenvora.example";
    o.secrets = secrets;
    o.spawn_worker = workers.factory();
    o.clock = clock;
    app.link(o);
    return o;
  }
  // The service's "now": the test's clock, which moves only when told to.
  std::uint64_t now_millis() const { return millis_since_epoch(clock->now()); }
  // A failed start is recorded as a non-fatal failure and gives a null pointer, so a caller must
  // check the pointer before using it. Tests that expect a refusal call RemoteService::create
  // themselves to read the error.
  std::shared_ptr<RemoteService> create() {
    auto service = RemoteService::create(path(), remote_test::sidecar(), options());
    EXPECT_TRUE(service) << service.error();
    return service ? *service : nullptr;
  }
  std::filesystem::path path() const { return dir / "remote.json"; }

  // Pairs a device directly, as a committed confirmation leaves it.
  std::string add_device(RemoteService& service, std::uint8_t byte) {
    const std::string route = remote_test::route_of(byte);
    // The guard lives to the end of the function, so the device and its capability appear together
    // to anyone who takes this lock. Only the state in memory gains the device: a test that
    // restarts the service has to save the state first.
    auto state = service.core()->lock_state();
    state.value()->persisted.devices.push_back(
        remote_test::paired_device(service.core()->identity(), route, byte));
    // Start-up refuses a paired device whose capability is missing, so the two are added as a
    // pair.
    EXPECT_TRUE(secrets->save_capability(route, {SecretText("t")}));
    return route;
  }

  // Puts a session straight into the state, replacing any that is there, without asking the relay.
  // The expiry is in milliseconds on the fixture's clock, so now_millis() + 60000 stays open for a
  // minute until the test moves the clock.
  static void open_pairing(RemoteService& service, std::uint64_t expires_at_ms,
                           bool claimed = false) {
    auto state = service.core()->lock_state();
    PairingSession session;
    session.route_id = remote_test::route_of(50);
    session.pairing_id = "AAAAAAAAAAAAAAAAAAAAAA";
    session.qr_svg = SecretText("<svg/>");
    session.payload = SecretText("{\"payload\":1}");
    session.expires_at_ms = expires_at_ms;
    // A challenge marks the session as claimed by a phone: it moves the status from Pairing to
    // AwaitingConfirmation, and its second value shows up as the snapshot's mobile_key_id.
    if (claimed) session.challenge = PairingChallenge{"pk", "kid"};
    state.value()->pairing = std::move(session);
  }

  // Gives the same text as an emitted event's payload, so an event can be compared with a snapshot
  // as a plain string.
  static std::string json_of(const RemoteStateSnapshot& snapshot) {
    return boost::json::serialize(to_json(snapshot));
  }

  // Members are destroyed in reverse order, so the directory goes last, after the application, the
  // workers and the clock.
  TempDir dir;
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<fw::ManualClock> clock = std::make_shared<fw::ManualClock>();
  remote_test::WorkerLog workers;
  remote_test::TestApp app;
};

TEST_F(ServiceTest, FirstStartMakesIdentityAndFreshFileAndRestartKeepsThem) {
  auto service = create();
  ASSERT_TRUE(service);
  EXPECT_TRUE(secrets->raw("desktop-identity-v1").has_value());
  EXPECT_EQ(remote_test::mode_of(path()), 0600u);
  // The whole text is compared, so a change in the encoding's layout fails here as well as a
  // change in the values.
  EXPECT_EQ(remote_test::read_text(path()),
            encode_state(PersistedRemoteState::fresh(service->core()->identity())));
  auto snapshot = service->snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->status, RemoteStatus::Ready);
  // With no paired device there is nothing to connect: reconciling succeeds, starts no worker and
  // emits no event.
  EXPECT_TRUE(service->reconcile_transport(app));
  EXPECT_EQ(service->worker_count(), 0u);
  EXPECT_TRUE(app.emitted().empty());
  const std::string desktop_id = snapshot->desktop_id;
  EXPECT_EQ(desktop_id.size(), 22u);

  // The first service is dropped before the second starts, so the same desktop_id can only come
  // from the stored identity and the file.
  service.reset();
  auto again = create();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->snapshot()->desktop_id, desktop_id);
}

TEST_F(ServiceTest, LocalMetadataIsChecked) {
  struct Case {
    std::string name, platform, version;
    bool ok;
  };
  // The refused names are blank, 129 bytes long, or hold a control character; U+0085 is two bytes
  // in UTF-8, both above 0x7F, so a check of single bytes below 0x20 would miss it. Platforms
  // match by exact case, which is why "MacOS" fails where "macos" passes.
  for (const Case& c : std::vector<Case>{{"   ", "macos", "1", false},
                                         {std::string(129, 'n'), "macos", "1", false},
                                         {"a\nb", "macos", "1", false},
                                         {"a\u0085b", "macos", "1", false},
                                         {" Desk ", "macos", "1", true},
                                         {"Desk", "linux", "1", false},
                                         {"Desk", "MacOS", "1", false},
                                         {"Desk", "windows", "1", true},
                                         {"Desk", "macos", ".1", false}}) {
    auto config = remote_test::sidecar();
    config.device_name = c.name;
    config.platform = c.platform;
    config.app_version = c.version;
    auto service = RemoteService::create(path(), config, options());
    EXPECT_EQ(static_cast<bool>(service), c.ok) << c.name << " " << c.platform;
    if (service) {
      // An accepted name is kept as given: " Desk " keeps its outer spaces, though a name made of
      // spaces alone is refused.
      EXPECT_EQ((*service)->core()->config().device_name, c.name);
    } else {
      EXPECT_EQ(service.error(), "invalid local Remote device metadata");
    }
  }
}

TEST_F(ServiceTest, StartUpFailuresCarryTheirTexts) {
  // A state written for another identity, with no identity stored yet: none is made in its
  // place, since remote.json names one.
  FileRemoteStateStore store(path());
  // The file is written through the store alone, so the secret store is still empty when the
  // service first starts.
  ASSERT_TRUE(store.save(PersistedRemoteState::fresh(IdentityMaterial::generate())));
  auto mismatch = RemoteService::create(path(), remote_test::sidecar(), options());
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), "Remote identity does not match protected storage");
  EXPECT_FALSE(secrets->raw("desktop-identity-v1").has_value());

  remote_test::write_text(path(), R"({"schema_version":4})");
  EXPECT_EQ(RemoteService::create(path(), remote_test::sidecar(), options()).error(),
            "unsupported Remote state version 4");
  // A file from a newer version is refused and left byte for byte as it was, so its contents are
  // not lost.
  EXPECT_EQ(remote_test::read_text(path()), R"({"schema_version":4})");

  // An older version is replaced by a fresh state.
  remote_test::write_text(path(), R"({"schema_version":2,"devices":"whatever"})");
  // The devices value is a string where a list belongs, yet start-up succeeds: an older file is
  // judged by its version before its other fields matter. This start also stores an identity,
  // which the last case then fails to read.
  ASSERT_TRUE(RemoteService::create(path(), remote_test::sidecar(), options()));
  EXPECT_NE(remote_test::read_text(path()).find("\"schema_version\": 3"), std::string::npos);

  secrets->fail_reads = true;
  EXPECT_EQ(RemoteService::create(path(), remote_test::sidecar(), options()).error(),
            "protected Remote storage is unavailable");
}

TEST_F(ServiceTest, ADeviceWithoutItsCapabilityOrTwiceFailsStartUp) {
  auto service = create();
  const std::string route = add_device(*service, 7);
  {
    // The inner block releases the state lock before the service is reset. The save is needed
    // because add_device changed only the memory, and the restart below reads the file.
    auto state = service->core()->lock_state();
    ASSERT_TRUE(service->core()->state_store()->save(state.value()->persisted));
  }
  service.reset();
  ASSERT_TRUE(create());

  ASSERT_TRUE(secrets->delete_capability(route));
  EXPECT_EQ(RemoteService::create(path(), remote_test::sidecar(), options()).error(),
            "Remote capability is unavailable");
  // The capability is put back so that the next refusal can come only from the repeated route.
  ASSERT_TRUE(secrets->save_capability(route, {SecretText("t")}));

  auto text = remote_test::read_text(path());
  auto state = decode_state(text);
  // Two layers are checked: the outer one tells whether decoding succeeded, the inner one whether
  // it gave a state.
  ASSERT_TRUE(state && state->has_value());
  (**state).devices.push_back((**state).devices.front());
  remote_test::write_text(path(), encode_state(**state));
  EXPECT_EQ(RemoteService::create(path(), remote_test::sidecar(), options()).error(),
            "duplicate Remote route");
}

TEST_F(ServiceTest, PlaceholderAnswersEveryOperationWithItsError) {
  // The placeholder is given the text of the failure and repeats it word for word from every
  // operation below.
  auto service = RemoteService::unavailable(path(), "Remote state is invalid: x",
                                            remote_test::sidecar(), options());
  const std::string text = "Remote state is invalid: x";
  EXPECT_EQ(service->snapshot().error(), text);
  EXPECT_EQ(service->reconcile_transport(app).error(), text);
  EXPECT_EQ(app.run(service->set_enabled(app, true)).error(), text);
  EXPECT_EQ(service->copy_pairing_code(app).error(), text);
  EXPECT_EQ(app.run(service->start_pairing(app)).error(), text);
  EXPECT_EQ(app.run(service->refresh_pairing(app)).error(), text);
  EXPECT_EQ(app.run(service->confirm_pairing(app)).error(), text);
  EXPECT_EQ(app.run(service->cancel_pairing(app)).error(), text);
  EXPECT_EQ(app.run(service->revoke_device(app, "x")).error(), text);
  // Neither starting the placeholder nor calling its operations may write anything: a new file or
  // identity here could hide the state that failed to load.
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_TRUE(secrets->size() == 0);
}

TEST_F(ServiceTest, SwitchingOffSavesDropsPairingAndLiveMarksAndStopsWorkers) {
  auto service = create();
  const std::string a = add_device(*service, 7);
  const std::string b = add_device(*service, 8);
  ASSERT_TRUE(service->reconcile_transport(app));
  EXPECT_EQ(service->worker_count(), 2u);
  open_pairing(*service, now_millis() + 60000);
  // The two devices carry different marks, one connected and the other busy without a connection,
  // so the check below shows that switching off clears both kinds.
  ASSERT_TRUE(app.run(service->core()->set_connected(a, true)));
  service->core()->set_busy(b, true);

  auto off = app.run(service->set_enabled(app, false));
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ(off->status, RemoteStatus::Disabled);
  EXPECT_FALSE(off->pairing);
  for (const auto& device : off->devices) EXPECT_EQ(device.status, RemoteDeviceStatus::Offline);
  EXPECT_NE(remote_test::read_text(path()).find("\"enabled\": false"), std::string::npos);
  EXPECT_EQ(service->worker_count(), 0u);
  EXPECT_EQ(workers.stops(a), 1);
  // The last event carries exactly the snapshot the caller got, so the page and the caller see the
  // same state.
  EXPECT_EQ(app.emitted().back().second, json_of(*off));

  const auto events = app.emitted().size();
  // The second switch-on changes nothing but still emits its event, hence two more events. Worker
  // a has started twice in total: once at the first reconcile and once at the first switch-on,
  // while the second finds it running.
  ASSERT_TRUE(app.run(service->set_enabled(app, true)));
  ASSERT_TRUE(app.run(service->set_enabled(app, true)));
  EXPECT_EQ(app.emitted().size(), events + 2);
  EXPECT_EQ(workers.starts(a), 2);
  EXPECT_EQ(service->worker_count(), 2u);
}

TEST_F(ServiceTest, FailedSaveOfTheSwitchChangesNothing) {
  // Only the rename step is replaced, so a save fails at the point where the new text would take
  // the place of remote.json.
  struct NoRename : FileSteps {
    tenvora::Result<void> rename(const std::string&, const std::string&) override {
      return tenvora::fail("read-only");
    }
  };
  // An ordinary start writes the identity and remote.json first. The failing service then has
  // nothing to save while starting, and meets the refused rename only in set_enabled.
  ASSERT_TRUE(create());
  auto failing = RemoteService::create(path(), remote_test::sidecar(), [&] {
    auto o = options();
    o.file_steps = std::make_shared<NoRename>();
    return o;
  }());
  ASSERT_TRUE(failing);
  auto result = app.run((*failing)->set_enabled(app, false));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "could not replace Remote state: read-only");
  // The switch in memory must still agree with the file after a failed save, and no event may
  // announce a change that did not happen.
  EXPECT_TRUE((*failing)->snapshot()->enabled);
  EXPECT_TRUE(app.emitted().empty());
}

TEST_F(ServiceTest, ReconcileStopsWorkersOfRoutesNoLongerPaired) {
  auto service = create();
  const std::string a = add_device(*service, 7);
  ASSERT_TRUE(service->reconcile_transport(app));
  // A second reconcile finds the route's worker already running and starts no other.
  ASSERT_TRUE(service->reconcile_transport(app));
  EXPECT_EQ(workers.starts(a), 1);
  {
    auto state = service->core()->lock_state();
    state.value()->persisted.devices.clear();
  }
  ASSERT_TRUE(service->reconcile_transport(app));
  EXPECT_EQ(workers.stops(a), 1);
  EXPECT_EQ(service->worker_count(), 0u);
}

TEST_F(ServiceTest, ABrokenWorkerLockIsReported) {
  auto service = create();
  try {
    // The guard is destroyed while the exception unwinds the block, which leaves the lock marked
    // as broken. Later users get an error rather than a worker table that may be half changed.
    auto table = service->workers().lock();
    throw std::runtime_error("fault while holding the worker table");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(service->reconcile_transport(app).error(), "Remote worker lock is unavailable");
  service->stop_worker("x");  // does nothing
}

// The copied code stays on the clipboard only while its pairing is open, and never takes away
// what the user copied after it.
TEST_F(ServiceTest, ACopiedCodeComesOffTheClipboardWhenItsPairingEnds) {
  struct Case {
    const char* what;
    bool user_copies_after;
    std::function<void(RemoteService&)> end;  // nothing: the pairing stays open
    const char* left;                         // on the clipboard afterwards
  };
  const auto expire = [this](RemoteService&) {
    // The expiry sleep has to be waiting before the clock moves. The session ends 60 seconds after
    // it opens, so 61 seconds carries the clock past it.
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(std::chrono::seconds(61));
  };
  const auto switch_off = [this](RemoteService& s) {
    ASSERT_TRUE(app.run(s.set_enabled(app, false)));
  };
  const auto show_again = [](RemoteService& s) { s.core()->publish(*s.snapshot()); };
  const auto replace = [](RemoteService& s) {
    // Only the id changes and the payload stays the same, so the id alone tells the service that
    // the copied code's pairing is over. The temporary lock ends with this statement, before the
    // snapshot below is taken.
    s.core()->lock_state().value()->pairing->pairing_id = "BBBBBBBBBBBBBBBBBBBBBA";
    s.core()->publish(*s.snapshot());
  };
  const Case cases[] = {
      {"the pairing expires", false, expire, ""},
      {"remote access is switched off", false, switch_off, ""},
      {"another pairing replaces it", false, replace, ""},
      {"the same pairing shown again", false, show_again, "{\"payload\":1}"},
      {"expires after the user copied something else", true, expire, "mine"},
      {"switched off after the user copied something else", true, switch_off, "mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto service = create();
    // The cases share one remote.json, and a case that switched remote access off leaves it off
    // there, so it is switched on again first.
    ASSERT_TRUE(app.run(service->set_enabled(app, true)));
    open_pairing(*service, now_millis() + 60000);
    ASSERT_TRUE(service->copy_pairing_code(app));
    EXPECT_EQ(app.clipboard(), "{\"payload\":1}");
    if (c.user_copies_after) {
      ASSERT_TRUE(app.write_clipboard("mine"));
    }
    c.end(*service);
    // The clipboard may be cleared after the ending step has returned, so the expected text is
    // polled for.
    EXPECT_TRUE(test_support::eventually([&] { return app.clipboard() == c.left; }))
        << app.clipboard();
  }
}

TEST_F(ServiceTest, CopyPairingCodeUntilItsExpiry) {
  auto service = create();
  EXPECT_EQ(service->copy_pairing_code(app).error(), "No active Remote pairing code");

  open_pairing(*service, now_millis() + 60000);
  auto copied = service->copy_pairing_code(app);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(app.clipboard(), "{\"payload\":1}");
  EXPECT_TRUE(copied->pairing);
  EXPECT_TRUE(app.emitted().empty());

  app.refuse_clipboard = true;
  EXPECT_EQ(service->copy_pairing_code(app).error(), "Could not copy the Remote pairing code");

  // Expiry is inclusive: a session whose end equals the current millisecond has already expired.
  // The clipboard still refuses here, so the expiry error also shows that the session is checked
  // before anything is written.
  open_pairing(*service, now_millis());
  EXPECT_EQ(service->copy_pairing_code(app).error(), "Remote pairing code has expired");
  // The expired session stays until the next snapshot drops it.
  EXPECT_TRUE(service->core()->lock_state().value()->pairing);
  EXPECT_FALSE(service->snapshot()->pairing);
}

TEST_F(ServiceTest, SnapshotStatusAndDeviceStatus) {
  auto service = create();
  auto& core = *service->core();
  const auto status = [&] { return service->snapshot()->status; };
  EXPECT_EQ(status(), RemoteStatus::Ready);
  ASSERT_TRUE(app.run(core.set_connected("stray-route", true)));
  EXPECT_EQ(status(), RemoteStatus::Online);  // any entry counts
  ASSERT_TRUE(app.run(core.set_connected("stray-route", false)));

  const std::string a = add_device(*service, 7);
  // Once a device is paired, Ready gives way to Connecting until a connection is marked.
  EXPECT_EQ(status(), RemoteStatus::Connecting);
  ASSERT_TRUE(app.run(core.set_connected(a, true)));
  EXPECT_EQ(status(), RemoteStatus::Online);
  EXPECT_EQ(service->snapshot()->devices[0].status, RemoteDeviceStatus::Online);
  core.set_busy(a, true);
  EXPECT_EQ(service->snapshot()->devices[0].status, RemoteDeviceStatus::Busy);
  ASSERT_TRUE(app.run(core.set_connected(a, false)));  // clears busy too
  EXPECT_EQ(service->snapshot()->devices[0].status, RemoteDeviceStatus::Offline);
  core.set_busy(a, true);  // busy without a connection
  EXPECT_EQ(service->snapshot()->devices[0].status, RemoteDeviceStatus::Busy);
  core.set_busy(a, false);

  ASSERT_TRUE(app.run(core.set_connected(a, true)));
  // An open pairing outranks a live connection: the device is still connected, yet the status is
  // Pairing.
  open_pairing(*service, now_millis() + 60000);
  EXPECT_EQ(status(), RemoteStatus::Pairing);
  open_pairing(*service, now_millis() + 60000, true);
  EXPECT_EQ(status(), RemoteStatus::AwaitingConfirmation);
  EXPECT_EQ(service->snapshot()->pairing->mobile_key_id, "kid");

  {
    auto state = core.lock_state();
    // The flag is changed directly, so only the status follows it. The pairing and the Online mark
    // stay, since dropping them is the work of set_enabled and not of the snapshot.
    state.value()->persisted.enabled = false;
  }
  auto off = service->snapshot();
  EXPECT_EQ(off->status, RemoteStatus::Disabled);
  EXPECT_TRUE(off->pairing);
  EXPECT_EQ(off->devices[0].status, RemoteDeviceStatus::Online);
}

TEST_F(ServiceTest, SnapshotJsonForm) {
  auto service = create();
  const std::string route = add_device(*service, 7);
  {
    auto state = service->core()->lock_state();
    auto& device = state.value()->persisted.devices[0];
    // Stored times are in milliseconds and the JSON carries whole seconds, rounded down:
    // 1700000000999 becomes 1700000000.
    device.paired_at_ms = 1700000000999;
    device.name = "A \"phone\"";
  }
  auto empty_pairing = json_of(*service->snapshot());
  const std::string desktop_id = service->snapshot()->desktop_id;
  // Comparing the full text fixes the field order, the nulls and the escaped quotes. The relay_url
  // is derived from the https origin: the scheme becomes wss and the connect path is added.
  EXPECT_EQ(empty_pairing,
            R"({"enabled":true,"relay_url":"wss://relay.tenvora.example/v1/connect",)"
            R"("status":"connecting","desktop_id":")" +
                desktop_id + R"(","devices":[{"id":")" + route +
                R"(","name":"A \"phone\"","platform":"unknown","app_version":"0",)"
                R"("paired_at":1700000000,"last_seen_at":null,"public_key_fingerprint":")" +
                remote_test::phone_key(7).key_id + R"(","status":"offline"}],"pairing":null})");

  // One millisecond ahead is the shortest time that still counts as open, since a session ending
  // now would be dropped from the snapshot.
  const std::uint64_t expires = now_millis() + 1;
  open_pairing(*service, expires);
  auto with_pairing = service->snapshot();
  ASSERT_TRUE(with_pairing->pairing);
  EXPECT_EQ(with_pairing->pairing->expires_at, expires / 1000);
  EXPECT_NE(
      json_of(*with_pairing)
          .find(R"("pairing":{"pairing_id":"AAAAAAAAAAAAAAAAAAAAAA",)"
                R"("expires_at":)" +
                std::to_string(expires / 1000) + R"(,"qr_svg":"<svg/>","mobile_key_id":null}})"),
      std::string::npos);
}

TEST_F(ServiceTest, SilentRelayHitsTheTimeLimit) {
  // Accepts connections and never answers.
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port. The system completes connections to a listening
  // socket by itself, so the client connects although nothing here calls accept, and then waits
  // for an answer that does not come.
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  auto o = options();
  o.relay_origin = "https://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  o.relay_timeout = std::chrono::milliseconds(200);
  auto service = RemoteService::create(path(), remote_test::sidecar(), o);
  ASSERT_TRUE(service);
  // Real time is measured because nothing moves the manual clock in this test. Ten seconds leaves
  // a slow machine ample room above the 200 millisecond limit.
  const auto start = std::chrono::steady_clock::now();
  auto result = app.run((*service)->start_pairing(app));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Relay is unreachable");
  EXPECT_EQ(result.error_kind(), tenvora::ErrorKind::Unreachable);  // kept through the service
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
