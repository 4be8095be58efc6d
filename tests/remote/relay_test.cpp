/*
 * Runs the pairing and revocation calls of RemoteService against a test relay that is steered and
 * inspected through control requests. A pairing goes through start, a claim made in the phone's
 * place, refresh, which brings that claim into the service, and confirm, which turns it into a
 * device with a stored capability, an entry in remote.json and a worker. Tests compare the
 * returned snapshot with emitted events, the relay's log and state, the secret store and the file.
 * Faults are switched on just before the call under test, after the steps leading up to it, and
 * "{}" switches them off again.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>

#include "support/relay_fixture.hpp"
#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/state/state_codec.hpp"

namespace {

using namespace tenvora_remote;
using remote_test::RelayFixture;

class RelayPairing : public RelayFixture {};

// Runs a shell command and returns what it printed.
std::string output_of(const std::string& command) {
  // Just standard output is collected, and a command that cannot be started gives an empty string.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

TEST_F(RelayPairing, TheQrPictureDecodesToThePairingPayload) {
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  const std::string svg = started->pairing->qr_svg;
  EXPECT_NE(svg.find("fill=\"#111827\""), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#ffffff\""), std::string::npos);
  // The 7 skips `width="`, and stoi stops at the closing quote or a unit, so `width="264"` would
  // give 264. The first width attribute in the text is the one read.
  const int width = std::stoi(svg.substr(svg.find("width=\"") + 7));
  EXPECT_GE(width, 256);
  // The picture goes through files because rsvg-convert and zbarimg, which must both be installed,
  // work on them: SVG to PNG, then PNG to text.
  remote_test::write_text(dir / "qr.svg", svg);
  const std::string png = (dir / "qr.png").string();
  ASSERT_EQ(
      std::system(("rsvg-convert -o '" + png + "' '" + (dir / "qr.svg").string() + "'").c_str()),
      0);
  // All symbologies are switched off and QR alone is switched on again, so nothing else in the
  // picture can be read as a code. --raw leaves out the type prefix, and the newline printed after
  // the symbol is removed below.
  std::string decoded = output_of("zbarimg --raw -q -Sdisable -Sqrcode.enable '" + png + "'");
  if (!decoded.empty() && decoded.back() == '\n') decoded.pop_back();
  EXPECT_EQ(decoded, payload());
}

TEST_F(RelayPairing, StartShowsAPairingAndReplacesAnOpenOne) {
  auto first = start();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, RemoteStatus::Pairing);
  ASSERT_TRUE(first->pairing);
  EXPECT_FALSE(first->pairing->mobile_key_id);

  const std::string text = payload();
  auto code = boost::json::parse(text).as_object();
  EXPECT_EQ(code.size(), 12u);
  // Comparing the start of the text, not just the parsed object, pins the compact form and the
  // first keys in their order.
  EXPECT_TRUE(text.starts_with(R"({"app_version":"0.1.15","desktop_exchange_public_key":")"));
  EXPECT_EQ(code.at("relay_origin"), relay().origin().c_str());
  EXPECT_EQ(code.at("device_name"), "Studio Desktop");
  EXPECT_EQ(code.at("type"), "tenvora.remote.pairing");
  EXPECT_EQ(code.at("protocol_version"), 1);
  EXPECT_EQ(code.at("pairing_id"), first->pairing->pairing_id.c_str());
  // The payload carries milliseconds and the snapshot whole seconds, so 1700000000999 in one
  // matches 1700000000 in the other.
  EXPECT_EQ(code.at("expires_at").as_int64() / 1000,
            static_cast<std::int64_t>(first->pairing->expires_at));

  // The first pairing is taken as far as a verified claim, so the second start has a mobile key to
  // drop and a status to set back.
  claim();
  ASSERT_TRUE(refresh());
  auto second = start();
  ASSERT_TRUE(second);
  EXPECT_NE(second->pairing->pairing_id, first->pairing->pairing_id);
  EXPECT_EQ(second->status, RemoteStatus::Pairing);
  EXPECT_FALSE(second->pairing->mobile_key_id);
  EXPECT_EQ(app.emitted().back().second, boost::json::serialize(to_json(*second)));
}

TEST_F(RelayPairing, RefreshBeforeAndAfterTheClaim) {
  EXPECT_EQ(refresh().error(), "no active Remote pairing");
  ASSERT_TRUE(start());
  // A refresh that finds no claim still emits one event, although the status stays at Pairing.
  const auto events = app.emitted().size();
  auto unclaimed = refresh();
  ASSERT_TRUE(unclaimed) << unclaimed.error();
  EXPECT_EQ(unclaimed->status, RemoteStatus::Pairing);
  EXPECT_EQ(app.emitted().size(), events + 1);

  const auto claimed = claim();
  auto verified = refresh();
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(verified->status, RemoteStatus::AwaitingConfirmation);
  // The key id shown to the user must be the one the claiming phone used, not merely some
  // well-formed id.
  EXPECT_EQ(verified->pairing->mobile_key_id, std::string(claimed.at("mobile_key_id").as_string()));

  // A 409 "claim_required" leaves the recorded claim as it was.
  relay().faults(app, R"({"refresh.claim_required":true})");
  auto again = refresh();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->status, RemoteStatus::AwaitingConfirmation);
}

TEST_F(RelayPairing, ConfirmBeforeAClaimSendsNothing) {
  EXPECT_EQ(confirm().error(), "no active Remote pairing");
  ASSERT_TRUE(start());
  // The whole request log is compared before and after. Reading the log adds no entry to it, so
  // equality means that confirm was refused locally.
  const auto requests = relay().control(app, "GET", "/__control/requests").at("requests");
  EXPECT_EQ(confirm().error(), "the mobile claim has not been verified");
  EXPECT_EQ(relay().control(app, "GET", "/__control/requests").at("requests"), requests);
}

TEST_F(RelayPairing, ThePairingMayLastAtMostTenAndAHalfMinutes) {
  // With a lifetime of 0 the pairing has run out by the time its reply is checked.
  relay().config(app, R"({"pairing_ttl_ms":0})");
  EXPECT_EQ(start().error(), "invalid Relay pairing expiry");
  // 690000 ms is eleven and a half minutes, a full minute over the limit, so a slow reply cannot
  // bring it back into range.
  relay().config(app, R"({"pairing_ttl_ms":690000})");
  EXPECT_EQ(start().error(), "invalid Relay pairing expiry");
  // 630000 ms is exactly the limit of ten and a half minutes. Time spent on the reply only
  // shortens what is left, so the longest accepted lifetime can be tested without a margin.
  relay().config(app, R"({"pairing_ttl_ms":630000})");
  auto longest = start();
  ASSERT_TRUE(longest) << longest.error();
}

TEST_F(RelayPairing, RefreshAndCancelOfAnExpiredPairingSendNothingAndDropIt) {
  // Reaches into the live state to end the pairing without waiting. The state handle is a
  // temporary that goes at the end of the statement, so it is no longer held when refresh or
  // cancel needs the state.
  const auto expire = [&] {
    service->core()->lock_state().value()->pairing->expires_at_ms = now_millis();
  };
  const auto request_count = [&] {
    return relay().control(app, "GET", "/__control/requests").at("requests").as_array().size();
  };
  for (bool refreshing : {true, false}) {
    ASSERT_TRUE(start());
    expire();
    // Counted after start, whose own request is in the log, so that a request made by the refresh
    // or cancel would show as a difference.
    const auto sent = request_count();
    auto result = refreshing ? refresh() : cancel();
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(result->pairing);
    EXPECT_EQ(result->status, RemoteStatus::Ready);
    EXPECT_EQ(request_count(), sent);
  }
}

TEST_F(RelayPairing, StartNeedsRemoteAccessOn) {
  ASSERT_TRUE(app.run(service->set_enabled(app, false)));
  EXPECT_EQ(start().error(), "Tenvora Remote must be enabled before pairing");
  // The refusal comes before anything is sent: the log holds no request at all.
  EXPECT_TRUE(relay().control(app, "GET", "/__control/requests").at("requests").as_array().empty());
}

TEST_F(RelayPairing, CancelClearsTheSession) {
  // Cancelling with nothing open succeeds, unlike refresh and confirm, which answer "no active
  // Remote pairing".
  auto none = cancel();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->pairing);
  ASSERT_TRUE(start());
  auto cancelled = cancel();
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_FALSE(cancelled->pairing);
  const auto state = relay().control(app, "GET", "/__control/state");
  // Index 0 is the pairing from this test's one start; the earlier cancel opened none.
  EXPECT_EQ(state.at("pairings").at(0).at("state"), "cancelled");
}

// The relay's record of one pairing, by its id.
boost::json::object relay_pairing(const boost::json::value& state, const std::string& id) {
  for (const auto& pairing : state.at("pairings").as_array()) {
    if (pairing.at("pairing_id") == id.c_str()) return pairing.as_object();
  }
  // An unknown id gives an empty object, on which the callers' at("state") throws, so a missing
  // pairing fails the test instead of passing unnoticed.
  return {};
}

// A cancel of pairing A whose reply comes back after a start has opened B closes A at the relay
// and leaves B open here, whatever the relay answered.
TEST_F(RelayPairing, ACancelOverlappingANewStartLeavesTheNewPairingOpen) {
  struct Case {
    const char* faults;
    const char* error;  // nullptr: the cancel succeeds
    const char* relay_state_of_a;
  };
  // "cancel.held" keeps the reply back until release_held(). Alone, the relay carries out the
  // cancel and A ends as "cancelled". With a second switch the relay answers with that fault
  // instead and A stays "open" there; 404 and 410 still count as success here, and the other error
  // is passed on.
  const Case cases[] = {
      {R"({"cancel.held":true})", nullptr, "cancelled"},
      {R"({"cancel.held":true,"cancel.gone":true})", nullptr, "open"},
      {R"({"cancel.held":true,"cancel.not_found":true})", nullptr, "open"},
      {R"({"cancel.held":true,"cancel.http_error":true})",
       "Relay pairing cancellation failed (relay_fault)", "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    auto a = start();
    ASSERT_TRUE(a) << a.error();
    relay().faults(app, c.faults);
    // The order matters: the cancel of A must be waiting at the relay before B is started, and its
    // reply is let go only afterwards. Otherwise A would be gone before B exists and nothing would
    // overlap.
    auto cancelling = launch_held("cancel", service->cancel_pairing(app));
    auto b = start();
    ASSERT_TRUE(b) << b.error();
    ASSERT_NE(b->pairing->pairing_id, a->pairing->pairing_id);
    // Counted after B's start, so the event of that start is not taken for one from the cancel.
    const auto events = app.emitted().size();
    release_held();

    // Waiting for the call to end comes first; a snapshot taken earlier could miss what the late
    // reply does to the state.
    const auto cancelled = cancelling.get();
    const auto now = service->snapshot();
    ASSERT_TRUE(now && now->pairing);
    EXPECT_EQ(now->pairing->pairing_id, b->pairing->pairing_id);
    EXPECT_EQ(now->status, RemoteStatus::Pairing);
    if (c.error) {
      EXPECT_EQ(cancelled.error(), c.error);
      EXPECT_EQ(app.emitted().size(), events);
    } else {
      ASSERT_TRUE(cancelled) << cancelled.error();
      ASSERT_TRUE(cancelled->pairing);
      EXPECT_EQ(cancelled->pairing->pairing_id, b->pairing->pairing_id);
      // A successful late cancel emits one event, and it carries the snapshot with B in it, not
      // one with an empty pairing. A failed one emits nothing.
      ASSERT_EQ(app.emitted().size(), events + 1);
      EXPECT_EQ(app.emitted().back().second, boost::json::serialize(to_json(*cancelled)));
    }
    const auto state = relay().control(app, "GET", "/__control/state");
    EXPECT_EQ(relay_pairing(state, a->pairing->pairing_id).at("state"), c.relay_state_of_a);
    EXPECT_EQ(relay_pairing(state, b->pairing->pairing_id).at("state"), "open");
    // B is still the pairing the phone is shown and can be claimed and refreshed.
    EXPECT_NE(payload().find(b->pairing->pairing_id), std::string::npos);
    // The switches are cleared before the phone claims B, so the rest of this round and the start
    // of the next one meet a relay that answers normally.
    relay().faults(app, "{}");
    claim();
    auto refreshed = refresh();
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_EQ(refreshed->status, RemoteStatus::AwaitingConfirmation);
  }
}

// A refresh or confirm of pairing A whose relay reply comes back after a start has opened B
// records nothing on B, pairs nothing, and leaves B open.
TEST_F(RelayPairing, ARefreshOrConfirmOverlappingANewStartLeavesTheNewPairingOpen) {
  enum class Call { UnclaimedRefresh, ClaimedRefresh, Confirm };
  struct Case {
    Call call;
    const char* faults;
    const char* error;  // nullptr: the call succeeds with the snapshot of B
  };
  // An unclaimed refresh brings nothing from A that could be recorded, so it succeeds with the
  // present state, which is B. The other two replies carry A's claim or capability, and those must
  // be refused because the pairing they belong to is no longer the open one.
  const Case cases[] = {
      {Call::UnclaimedRefresh, R"({"refresh.held":true})", nullptr},
      {Call::ClaimedRefresh, R"({"refresh.held":true})", "Remote pairing changed while refreshing"},
      {Call::Confirm, R"({"confirm.held":true})", "Remote pairing changed while confirming"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults + std::string(c.error ? c.error : ""));
    auto a = start();
    ASSERT_TRUE(a) << a.error();
    // Brings A as far as each call needs: nothing more for an unclaimed refresh, a claim for a
    // claimed one, and a claim plus a refresh for confirm, which refuses an unverified claim.
    if (c.call != Call::UnclaimedRefresh) claim();
    if (c.call == Call::Confirm) {
      ASSERT_TRUE(refresh());
    }
    relay().faults(app, c.faults);
    auto overlapping = c.call == Call::Confirm
                           ? launch_held("confirm", service->confirm_pairing(app))
                           : launch_held("refresh", service->refresh_pairing(app));
    auto b = start();
    ASSERT_TRUE(b) << b.error();
    // This is a copy of the whole list, not a count, so the failing cases can show that no event
    // was added or altered.
    const auto events = app.emitted();
    release_held();

    const auto result = overlapping.get();
    const auto now = service->snapshot();
    ASSERT_TRUE(now && now->pairing);
    EXPECT_EQ(now->pairing->pairing_id, b->pairing->pairing_id);
    // A's mobile key must not appear on B, or the user could confirm a phone that never claimed B.
    EXPECT_FALSE(now->pairing->mobile_key_id);
    EXPECT_EQ(now->status, RemoteStatus::Pairing);
    EXPECT_TRUE(now->devices.empty());
    EXPECT_EQ(memory->size(), 1u);  // the identity only
    if (c.error) {
      EXPECT_EQ(result.error(), c.error);
      EXPECT_EQ(app.emitted(), events);
      // The last event the interface received still describes B as its start left it, so no
      // correcting event is needed after the refusal.
      EXPECT_EQ(events.back().second, boost::json::serialize(to_json(*b)));
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->pairing->pairing_id, b->pairing->pairing_id);
      ASSERT_EQ(app.emitted().size(), events.size() + 1);
      EXPECT_EQ(app.emitted().back().second, boost::json::serialize(to_json(*result)));
    }
    relay().faults(app, "{}");
  }
}

TEST_F(RelayPairing, ConfirmAddsTheDeviceStoresTheCapabilityAndStartsItsWorker) {
  // pair() runs the whole sequence and returns the new route; an empty string means that a step
  // failed.
  const std::string route = pair();
  ASSERT_FALSE(route.empty());
  auto snapshot = service->snapshot();
  EXPECT_FALSE(snapshot->pairing);
  // The worker has been started but has not reported a connection, so the status is Connecting
  // rather than a connected one.
  EXPECT_EQ(snapshot->status, RemoteStatus::Connecting);
  EXPECT_EQ(workers.starts(route), 1);

  const auto text = remote_test::read_text(dir / "remote.json");
  // The file is decoded with the program's own codec. The outer result tells whether decoding
  // worked, the inner optional whether there was a state.
  auto state = decode_state(text);
  ASSERT_TRUE(state && state->has_value());
  const PersistedDevice& device = (**state).devices.at(0);
  EXPECT_EQ(device.route_id, route);
  EXPECT_EQ(device.name, "Mobile device");
  EXPECT_EQ(device.platform, "unknown");
  EXPECT_EQ(device.local_capability_key_id, snapshot->desktop_id);
  EXPECT_EQ(remote_test::mode_of(dir / "remote.json"), 0600u);

  const auto relay_state = relay().control(app, "GET", "/__control/state");
  // The expected token is taken from the relay's own record. Capabilities there carry a role, and
  // the desktop's is the one that belongs in this store.
  std::string desktop_token;
  for (const auto& capability : relay_state.at("capabilities").as_array()) {
    if (capability.at("role") == "desktop")
      desktop_token = std::string(capability.at("token").as_string());
  }
  EXPECT_EQ(memory->raw("capability-v1-" + route), R"({"token":")" + desktop_token + R"("})");
}

TEST_F(RelayPairing, AConfirmWhoseSaveFailsLeavesNoCapabilityAndTheClaimInPlace) {
  // Replaces the rename step alone, so the save fails at the point where the new file would take
  // the old one's place.
  struct NoRename : FileSteps {
    tenvora::Result<void> rename(const std::string&, const std::string&) override {
      return tenvora::fail("read-only");
    }
  };
  RemoteServiceOptions options;
  options.relay_origin = relay().origin();
  // The service shares the fixture's store and state file, so it finds the existing identity; that
  // is why one item is expected at the end.
  options.secrets = memory;
  options.file_steps = std::make_shared<NoRename>();
  auto failing = RemoteService::create(dir / "remote.json", remote_test::sidecar(), options);
  ASSERT_TRUE(failing) << failing.error();
  // The fixture's start(), claim(), refresh() and confirm() act on `service`, so it has to point
  // to the failing one before they are called.
  service = *failing;
  ASSERT_TRUE(start());
  claim();
  ASSERT_TRUE(refresh());
  auto confirmed = confirm();
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error(), "could not replace Remote state: read-only");
  EXPECT_EQ(memory->size(), 1u);  // the identity only
  auto snapshot = service->snapshot();
  EXPECT_TRUE(snapshot->devices.empty());
  // The pairing is still open with its claim verified, so the failed save has not cost the user
  // the work done with the phone.
  EXPECT_EQ(snapshot->status, RemoteStatus::AwaitingConfirmation);
}

TEST_F(RelayPairing, RevocationIsSignedAndForgetsTheDevice) {
  const std::string route = pair();
  ASSERT_FALSE(route.empty());
  // Marks the device as connected first; otherwise the later check that it is not connected would
  // hold even if revocation left that record alone.
  ASSERT_TRUE(app.run(service->core()->set_connected(route, true)));
  auto revoked = revoke(route);
  ASSERT_TRUE(revoked) << revoked.error();
  EXPECT_TRUE(revoked->devices.empty());
  EXPECT_EQ(app.emitted().back().second, boost::json::serialize(to_json(*revoked)));
  EXPECT_FALSE(memory->raw("capability-v1-" + route));
  EXPECT_FALSE(service->core()->is_connected(route));
  // Exactly one stop and no worker left: the worker has to end with the device, and must not be
  // stopped twice.
  EXPECT_EQ(workers.stops(route), 1);
  EXPECT_EQ(service->worker_count(), 0u);

  const auto requests = relay().control(app, "GET", "/__control/requests").at("requests");
  const auto& last = requests.as_array().back();
  EXPECT_EQ(last.at("path"), "/v1/devices/revoke");
  EXPECT_EQ(last.at("auth").at("ok"), true);
  EXPECT_EQ(last.at("auth").at("role"), "desktop");
  // The expected target key comes from the relay's route record, so the request is checked against
  // what the relay knows and not against the service's own state.
  const std::string key_id = std::string(relay()
                                             .control(app, "GET", "/__control/state")
                                             .at("routes")
                                             .at(0)
                                             .at("mobile_key_id")
                                             .as_string());
  // The body is compared as text, which pins the order and spelling of its fields as well as their
  // values.
  EXPECT_EQ(std::string(last.at("body").as_string()), R"({"route_id":")" + route +
                                                          R"(","target_key_id":")" + key_id +
                                                          R"(","target_role":"mobile"})");
  EXPECT_FALSE(last.at("headers").as_object().contains("cache-control"));

  // The same route is well formed but no longer known. One character more breaks the form of an
  // id, and that gives a different error.
  EXPECT_EQ(revoke(route).error(), "Remote device is unavailable");
  EXPECT_EQ(revoke(route + "A").error(), "invalid Remote device ID");
}

TEST_F(RelayPairing, AnAlreadyPairedRouteIsRefusedAndKeepsItsCapability) {
  const std::string route = pair();
  const auto capability = memory->raw("capability-v1-" + route);
  ASSERT_TRUE(capability);
  ASSERT_TRUE(start());
  claim();
  ASSERT_TRUE(refresh());
  // The relay gives the second pairing a route of its own, so the clash is made by writing the
  // first device's route into the open pairing.
  service->core()->lock_state().value()->pairing->route_id = route;
  const auto sent = relay().control(app, "GET", "/__control/requests").at("requests");
  EXPECT_EQ(confirm().error(), "Remote route is already paired");
  EXPECT_EQ(relay().control(app, "GET", "/__control/requests").at("requests"), sent);
  // The refusal must not clean up by route: the capability under this name belongs to the device
  // that is already paired.
  EXPECT_EQ(memory->raw("capability-v1-" + route), capability);
  EXPECT_EQ(service->snapshot()->devices.size(), 1u);
  // The file still loads.
  service.reset();
  EXPECT_TRUE(make_service());
}

TEST_F(RelayPairing, RevocationWhoseKeychainDeleteFailsKeepsTheDevice) {
  const std::string route = pair();
  // The store now refuses to erase. Dropping the device all the same would leave a capability
  // behind with no device pointing to it, so the device must stay both in memory and in the file.
  memory->fail_erases = true;
  auto revoked = revoke(route);
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error(), "protected Remote storage is unavailable");
  EXPECT_EQ(service->snapshot()->devices.size(), 1u);
  auto state = decode_state(remote_test::read_text(dir / "remote.json"));
  EXPECT_EQ((**state).devices.size(), 1u);
}

TEST_F(RelayPairing, RestartLoadsTheDeviceWithTheSameDesktopId) {
  const std::string route = pair();
  const std::string desktop_id = service->snapshot()->desktop_id;
  // The running service is let go before another is made, so the id and the device below can come
  // only from the file and the secret store.
  service.reset();
  service = make_service();
  ASSERT_TRUE(service);
  auto snapshot = service->snapshot();
  EXPECT_EQ(snapshot->desktop_id, desktop_id);
  ASSERT_EQ(snapshot->devices.size(), 1u);
  EXPECT_EQ(snapshot->devices[0].id, route);
}

// Each check of a relay reply fails with its own text when the relay sends that fault.
struct FaultCase {
  const char* stage;
  const char* fault;
  const char* error;
};

class RelayFaults : public RelayFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RelayFaults, FailWithTheirOwnText) {
  const FaultCase& c = GetParam();
  const std::string stage = c.stage;
  std::string route;
  // Each stage is brought to the point just before the call under test while the relay still
  // answers normally; the fault is switched on afterwards. Revoke needs a paired device, confirm a
  // verified claim, and refresh a claim, since without one there would be no mobile key to check.
  if (stage == "revoke") route = pair();
  if (stage != "start" && stage != "revoke") {
    ASSERT_TRUE(start());
  }
  if (stage == "confirm") {
    claim();
    ASSERT_TRUE(refresh());
  }
  if (stage == "refresh") {
    claim();
  }
  relay().faults(app, std::string(R"({")") + c.fault + R"(":true})");
  // Taken after the preparation, so the comparison at the end covers the failing call alone.
  const auto before = service->snapshot();

  SnapshotResult result = stage == "start"     ? start()
                          : stage == "refresh" ? refresh()
                          : stage == "confirm" ? confirm()
                          : stage == "cancel"  ? cancel()
                                               : revoke(route);
  ASSERT_FALSE(result) << c.fault;
  EXPECT_EQ(result.error(), c.error) << c.fault;
  // Callers branch on the kind of a failure to reach the relay, never on its text.
  const std::string fault = c.fault;
  // The second test has no leading dot because it has to match both "too_large" and
  // "declared_too_large", for example "start.too_large" and "start.declared_too_large".
  const auto kind = fault.ends_with(".unreachable") ? tenvora::ErrorKind::Unreachable
                    : fault.ends_with("too_large")  ? tenvora::ErrorKind::TooLarge
                                                    : tenvora::ErrorKind::Other;
  EXPECT_EQ(result.error_kind(), kind) << c.fault;

  // Nothing changed locally.
  const auto after = service->snapshot();
  EXPECT_EQ(boost::json::serialize(to_json(*after)), boost::json::serialize(to_json(*before)));
  // After a failed revocation the store still holds the identity and the device's capability,
  // which makes 2. At the other stages nothing has been paired, so the identity is the one item,
  // also when confirm fails late.
  EXPECT_EQ(memory->size(), stage == "revoke" ? 2u : 1u);
}

std::vector<FaultCase> fault_cases() {
  std::vector<FaultCase> cases;
  // The failures every call shares.
  struct Common {
    const char* fault;
    const char* pairing_error;
    const char* revoke_error;
  };
  // Revocation words several of these failures in its own way, so each row carries both texts;
  // where the two agree, the text is repeated.
  const Common common[] = {
      {"unreachable", "Relay is unreachable", "Relay revocation is unreachable"},
      {"declared_too_large", "Relay response is too large", "Relay response is too large"},
      {"body_cut", "Relay response failed", "Relay revocation response failed"},
      {"too_large", "Relay response is too large", "Relay response is too large"},
      {"not_json", "invalid Relay response", "invalid Relay revocation response"},
      {"empty_body", "invalid Relay response", "invalid Relay revocation response"},
      {"not_object", "invalid Relay response", "invalid Relay response"},
      {"extra_field", "unexpected Relay response fields", "unexpected Relay response fields"},
      {"missing_field", "unexpected Relay response fields", "unexpected Relay response fields"},
  };
  static std::vector<std::string> names;  // the switch names outlive the cases
  // Cases keep c_str() pointers into these strings, so the vector must not reallocate while it is
  // filled: short strings hold their characters inside the object and would move. Five stages with
  // nine faults, less the three skipped for cancel, make 42 names, within the 64 reserved. Growing
  // either list past that needs a larger number here.
  names.reserve(64);
  for (const char* stage : {"start", "refresh", "confirm", "cancel", "revoke"}) {
    for (const Common& each : common) {
      const std::string name = std::string(stage) + "." + each.fault;
      const std::string fault = each.fault;
      if (std::string(stage) == "cancel" &&
          (fault == "not_object" || fault == "extra_field" || fault == "missing_field"))
        continue;  // cancel takes any JSON
      names.push_back(name);
      cases.push_back({stage, names.back().c_str(),
                       std::string(stage) == "revoke" ? each.revoke_error : each.pairing_error});
    }
  }
  // These names are string literals, which live as long as the program, so they can be stored
  // directly without going through `names`.
  const FaultCase specific[] = {
      {"start", "start.http_error", "Relay request failed (relay_fault)"},
      {"start", "start.protocol_version_2", "unsupported Relay protocol version"},
      {"start", "start.protocol_version_decimal", "unsupported Relay protocol version"},
      {"start", "start.protocol_version_text", "unsupported Relay protocol version"},
      {"start", "start.bad_route_id", "invalid Relay route_id"},
      {"start", "start.bad_pairing_id", "invalid Relay pairing_id"},
      {"start", "start.bad_pairing_token", "invalid Relay pairing_token"},
      {"start", "start.bad_desktop_confirm_token", "invalid Relay desktop_confirm_token"},
      {"start", "start.expiry_not_integer", "invalid Relay pairing expiry"},
      {"start", "start.expiry_now", "invalid Relay pairing expiry"},
      {"start", "start.expiry_too_far", "invalid Relay pairing expiry"},
      {"refresh", "refresh.http_error", "Relay pairing refresh failed (relay_fault)"},
      {"refresh", "refresh.conflict_other_code", "Relay pairing refresh failed (pairing_locked)"},
      {"refresh", "refresh.conflict_without_code", "Relay pairing refresh failed (unknown_error)"},
      {"refresh", "refresh.wrong_status", "invalid Relay confirmation state"},
      {"refresh", "refresh.expiry_changed", "Relay pairing expiry changed"},
      {"refresh", "refresh.bad_mobile_public_key", "invalid Relay mobile_public_key"},
      {"refresh", "refresh.bad_mobile_key_id", "invalid Relay mobile_key_id"},
      {"refresh", "refresh.fingerprint_mismatch", "Relay mobile key fingerprint mismatch"},
      {"refresh", "refresh.mobile_key_not_a_point", "invalid Relay mobile_public_key"},
      {"confirm", "confirm.http_error", "Relay request failed (relay_fault)"},
      {"confirm", "confirm.wrong_status", "invalid Relay pairing confirmation"},
      {"confirm", "confirm.mobile_key_id_mismatch", "invalid Relay pairing confirmation"},
      {"confirm", "confirm.capability_not_object", "invalid Relay capability"},
      {"confirm", "confirm.capability_extra_field", "unexpected Relay response fields"},
      {"confirm", "confirm.capability_missing_field", "unexpected Relay response fields"},
      {"confirm", "confirm.capability_role", "Relay capability identity mismatch"},
      {"confirm", "confirm.capability_public_key", "Relay capability identity mismatch"},
      {"confirm", "confirm.bad_capability_token", "invalid Relay token"},
      {"confirm", "confirm.bad_capability_key_id", "invalid Relay key_id"},
      {"confirm", "confirm.capability_key_mismatch", "Relay capability key mismatch"},
      {"cancel", "cancel.http_error", "Relay pairing cancellation failed (relay_fault)"},
      {"revoke", "revoke.http_error", "Relay revocation failed"},
      {"revoke", "revoke.forbidden", "Relay revocation failed"},
      {"revoke", "revoke.wrong_status", "Relay revocation response mismatch"},
      {"revoke", "revoke.role_desktop", "Relay revocation response mismatch"},
      {"revoke", "revoke.other_key_id", "Relay revocation response mismatch"},
  };
  // Copies the structs with their pointers, which stay valid after this function's local arrays
  // are gone because they point to literals.
  cases.insert(cases.end(), std::begin(specific), std::end(specific));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Switches, RelayFaults, ::testing::ValuesIn(fault_cases()),
                         [](const auto& info) {
                           // A googletest parameter name may hold only letters, digits and
                           // underscores, so "start.http_error" becomes "start_http_error". The
                           // names must also differ from one another, which the fault names do.
                           std::string name = info.param.fault;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

// Answers that count as success although the relay no longer knows the pairing or route.
TEST_F(RelayPairing, CancelAnswered404Or410AndRevoke404Succeed) {
  for (const char* fault : {"cancel.not_found", "cancel.gone"}) {
    ASSERT_TRUE(start());
    // Set after start(), so the pairing is open at the relay when its cancel is answered as
    // unknown or gone.
    relay().faults(app, std::string(R"({")") + fault + R"(":true})");
    auto cancelled = cancel();
    ASSERT_TRUE(cancelled) << fault << ": " << cancelled.error();
    EXPECT_FALSE(cancelled->pairing);
    relay().faults(app, "{}");
  }
  const std::string route = pair();
  relay().faults(app, R"({"revoke.not_found":true})");
  auto revoked = revoke(route);
  ASSERT_TRUE(revoked) << revoked.error();
  // The relay not knowing the route means there is nothing left to revoke there, so the device is
  // forgotten locally as it is after a normal revocation.
  EXPECT_TRUE(revoked->devices.empty());
}

// A relay that takes the request and never answers runs into the configured time limit, on
// the pairing calls and on revocation alike, and nothing changes locally.
TEST_F(RelayPairing, ASilentRelayRunsIntoTheTimeLimit) {
  const std::string route = pair();
  ASSERT_FALSE(route.empty());
  // Pairing runs with the fixture's usual limit; the service is then made again with 300 ms, so
  // the short limit applies to the silent calls and not to the preparation.
  service.reset();
  service = make_service(std::chrono::milliseconds(300));
  ASSERT_TRUE(service);
  struct Case {
    const char* fault;
    // The lambdas capture the test and `route` by reference, which is fine because the cases do
    // not outlive this function.
    std::function<SnapshotResult()> call;
    const char* error;
  };
  const Case cases[] = {
      {"start.silent", [&] { return start(); }, "Relay is unreachable"},
      {"revoke.silent", [&] { return revoke(route); }, "Relay revocation is unreachable"},
  };
  for (const Case& c : cases) {
    relay().faults(app, std::string(R"({")") + c.fault + R"(":true})");
    // A steady clock is used so that a change of the system time during the wait cannot distort
    // the measured span.
    const auto began = std::chrono::steady_clock::now();
    auto result = c.call();
    ASSERT_FALSE(result) << c.fault;
    EXPECT_EQ(result.error(), c.error);
    // The configured limit, well short of the default one, ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    // The request was taken: the limit bounds the wait for the reply, not only the connection.
    const auto requests = relay().control(app, "GET", "/__control/requests").at("requests");
    EXPECT_EQ(requests.as_array().back().at("fault"), c.fault);
  }
  auto snapshot = service->snapshot();
  EXPECT_FALSE(snapshot->pairing);
  EXPECT_EQ(snapshot->devices.size(), 1u);
  // The device and its capability both outlast the timed-out revocation, so the pairing remains
  // usable.
  EXPECT_TRUE(memory->raw("capability-v1-" + route));
}

// The error code of a failed reply is shown only when it is well formed.
TEST_F(RelayPairing, AnErrorCodeIsShownOnlyWhenWellFormed) {
  const std::string longest(64, 'a');
  // A code of 64 characters is shown, and one of 65 is replaced by "unknown_error", as are
  // upper-case letters and null. An empty code is shown as it is, with nothing between the
  // brackets. Status 302 counts as a failed reply like any other, so the redirect is not followed.
  // An empty body is not JSON at all and gets the error for an invalid response.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"code":"busy_now_2"})", "Relay request failed (busy_now_2)"},
      {R"({"code":")" + longest + R"("})", "Relay request failed (" + longest + ")"},
      {R"({"code":")" + longest + R"(a"})", "Relay request failed (unknown_error)"},
      {R"({"code":"Upper_Case"})", "Relay request failed (unknown_error)"},
      {R"({"code":""})", "Relay request failed ()"},
      {R"({"code":null})", "Relay request failed (unknown_error)"},
      {R"({"status":302,"code":"moved"})", "Relay request failed (moved)"},
      {R"({"body":""})", "invalid Relay response"},
  };
  for (const auto& [options, error] : cases) {
    // Here the switch takes an object describing the reply instead of `true`, so each case chooses
    // its own code, status or body.
    relay().faults(app, R"({"start.http_error":)" + options + "}");
    EXPECT_EQ(start().error(), error) << options;
  }
}

// A rename whose directory was not synced can be undone by a power cut, so the pairing does not
// count: its capability goes again and the file is put back to the state without the device.
TEST_F(RelayPairing, AConfirmWhoseDirectorySyncFailsLeavesFileAndKeychainAsBefore) {
  // Rename still works here, so the file with the new device is already in place when the sync
  // fails. That is the difference from a failing rename, where the old file was never replaced and
  // needs no restoring.
  struct NoDirectorySync : FileSteps {
    tenvora::Result<void> sync_directory(const std::string&) override {
      return tenvora::fail("no dir sync");
    }
  };
  // Read before the pairing, so the comparison at the end is with the exact text, not merely with
  // a state that has no devices.
  const std::string before = remote_test::read_text(dir / "remote.json");
  service.reset();
  service = make_service(std::chrono::seconds(10), std::make_shared<NoDirectorySync>());
  ASSERT_TRUE(service);
  ASSERT_TRUE(start());
  claim();
  ASSERT_TRUE(refresh());
  auto confirmed = confirm();
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error(), "could not commit Remote state: no dir sync");
  EXPECT_EQ(memory->size(), 1u);  // the identity only
  EXPECT_EQ(remote_test::read_text(dir / "remote.json"), before);
  EXPECT_TRUE(service->snapshot()->devices.empty());

  // A restart with the ordinary file steps shows that the device is missing from the stored state
  // too, and not just from the memory of the service that failed.
  service.reset();
  service = make_service();
  ASSERT_TRUE(service);
  EXPECT_TRUE(service->snapshot()->devices.empty());
}

}  // namespace
