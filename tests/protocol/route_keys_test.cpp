/*
 * Checks that route keys kept in a RouteKeyCache behave exactly like keys derived from the desktop
 * identity for each event. The tests build a device record from a phone, ask the cache for that
 * device's keys, seal or open with them, and compare with the overloads that take the identity
 * itself. They also pin when the cache must hand out new keys, that stale keys are refused, and
 * that unusable peer keys give the same errors on both paths.
 */
#include <gtest/gtest.h>

#include <functional>

#include "phone_side.hpp"
#include "tenvora_remote/protocol/envelope.hpp"
#include "tenvora_remote/protocol/route_keys.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

// An event names its sender by key id, so one sent by the desktop carries the desktop's id and not
// the phone's.
RemoteEvent desktop_event(std::string content, std::string session = "session-1") {
  return event_with(key_id(make_desktop().identity_public()),
                    MessageCompleted{"task-1", "stream-1", std::move(content)}, std::move(session));
}

// Copies the nonce, message id and time out of a sealed frame. Sealing again with the same stamp
// makes the output repeatable, so two frames can be compared byte for byte.
FrameStamp stamp_of(const CiphertextFrame& frame) {
  FrameStamp stamp;
  // The 16 characters of text become the 12 raw bytes that the stamp holds.
  stamp.nonce = *validate_b64<12>(frame.nonce);
  stamp.message_id = frame.message_id;
  stamp.sent_at = frame.sent_at;
  return stamp;
}

TEST(RouteKeys, KeptKeysSealTheSameBytesAsKeysLoadedPerEvent) {
  const TestPhone phone = make_phone();
  const PersistedDevice device = device_for(phone);
  // One cache serves the whole loop, so the later events are sealed with keys that have been used
  // before.
  RouteKeyCache cache;
  // Large, then small, then large again: nothing of one event may linger into the next.
  const RemoteEvent events[] = {
      desktop_event(std::string(45000, 'a')),
      desktop_event("short"),
      desktop_event(std::string(30000, 'b') + "\xC3\xA9", "session-2"),
      event_with(key_id(make_desktop().identity_public()),
                 TaskFailed{"task-1", "task_cancelled", "The task was cancelled."}),
  };
  std::uint64_t sequence = 1;
  for (const RemoteEvent& event : events) {
    // The reference must be sealed first, because its stamp feeds the second seal.
    auto reference = seal_event(make_desktop(), device, sequence, sequence - 1, event);
    ASSERT_TRUE(reference) << reference.error();
    auto kept = cache.keys_for(make_desktop(), device);
    auto sealed = seal_event(*kept, device, sequence, sequence - 1, event, stamp_of(*reference));
    ASSERT_TRUE(sealed) << sealed.error();
    // The ciphertext is compared on its own first, so a failure shows whether the encryption or
    // only the fields around it differ.
    EXPECT_EQ(sealed->ciphertext, reference->ciphertext) << sequence;
    EXPECT_EQ(*sealed, *reference) << sequence;
    // Two equal frames could still be wrong in the same way; opening one as the phone proves that
    // it can be read.
    auto opened = phone_open(phone, make_desktop(), *sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, event);
    ++sequence;
  }
}

TEST(RouteKeys, KeptKeysOpenWhatKeysLoadedPerEventOpen) {
  const TestPhone phone = make_phone();
  RouteKeyCache cache;
  // Knowing the phone's exchange key, losing it and knowing it again changes the device's keys
  // twice within one cache, so an entry left from the previous round would show.
  for (bool exchange_known : {true, false, true}) {
    const PersistedDevice device = device_for(phone, exchange_known);
    for (std::size_t size : {std::size_t{2}, std::size_t{30000}}) {
      const RemoteEvent event =
          event_with(phone.key_id, TaskCreate{"task-9", std::string(size, 'x')}, "phone-session");
      const CiphertextFrame frame = phone_seal(phone, make_desktop(), 3, event);
      auto reference = open_event(make_desktop(), device, frame);
      auto opened = open_event(*cache.keys_for(make_desktop(), device), device, frame);
      ASSERT_TRUE(reference) << reference.error();
      ASSERT_TRUE(opened) << opened.error();
      EXPECT_EQ(opened->event, event);
      // Opening also reports the exchange key the sender used, and it must be the same with or
      // without kept keys.
      EXPECT_EQ(opened->sender_exchange_public_key, reference->sender_exchange_public_key);
    }
  }
}

TEST(RouteKeys, KeysAreKeptUntilTheDevicesKeysChange) {
  const TestPhone phone = make_phone();
  const TestPhone other = make_phone(30);
  const PersistedDevice paired = device_for(phone);
  struct Case {
    const char* name;
    // std::function is needed because some of the changes capture the other phone.
    std::function<void(PersistedDevice&)> change;
    bool rebuilt;
    const TestPhone* opener;  // the phone that must open what the new keys seal
  };
  const Case cases[] = {
      {"counters and pending frames",
       [](PersistedDevice& d) {
         // These fields move in normal use, so rebuilding keys for them would defeat the cache.
         d.next_outgoing_sequence = 9;
         d.last_incoming_sequence = 4;
         d.pending.push_back({8, "frame"});
         d.name = "Renamed";
       },
       false, &phone},
      {"exchange key learnt", [](PersistedDevice& d) { d.peer_exchange_public_key.reset(); }, true,
       nullptr},
      {"exchange key replaced",
       [&](PersistedDevice& d) { d.peer_exchange_public_key = other.exchange_text; }, true,
       nullptr},
      {"phone paired again",
       [&](PersistedDevice& d) {
         // All three values move together, as the record of a different phone would have them, so
         // the new phone can open what is sealed afterwards.
         d.peer_identity_public_key = other.identity_text;
         d.peer_key_id = other.key_id;
         d.peer_exchange_public_key = other.exchange_text;
       },
       true, &other},
      {"key id alone", [&](PersistedDevice& d) { d.peer_key_id = other.key_id; }, true, nullptr},
  };
  for (const Case& c : cases) {
    // A new cache for each row keeps one row's change from affecting the next.
    RouteKeyCache cache;
    auto first = cache.keys_for(make_desktop(), paired);
    // Equality here means the very same kept object, not merely equal keys.
    EXPECT_EQ(cache.keys_for(make_desktop(), paired), first) << c.name;
    PersistedDevice changed = paired;
    c.change(changed);
    auto now = cache.keys_for(make_desktop(), changed);
    EXPECT_EQ(now != first, c.rebuilt) << c.name;
    EXPECT_TRUE(now->fits(make_desktop(), changed)) << c.name;
    if (c.rebuilt) {
      // Without an identity, fits compares against the device alone, which is enough to notice
      // that the peer's keys changed.
      EXPECT_FALSE(first->fits(changed)) << c.name;
      // Someone may still hold the old keys after the change. Sealing with them must fail rather
      // than produce a frame for the wrong keys.
      auto stale = seal_event(*first, changed, 1, 0, desktop_event("x"));
      ASSERT_FALSE(stale) << c.name;
      EXPECT_EQ(stale.error(), "Remote route keys do not fit the device") << c.name;
      auto stale_open = open_event(
          *first, changed,
          phone_seal(phone, make_desktop(), 1, event_with(phone.key_id, TaskCreate{"t", "x"})));
      EXPECT_FALSE(stale_open) << c.name;
    }
    if (c.opener != nullptr) {
      // The check goes beyond a new object: the phone the record now describes must be able to
      // read the result.
      auto sealed = seal_event(*now, changed, 1, 0, desktop_event("after the change"));
      ASSERT_TRUE(sealed) << c.name << ": " << sealed.error();
      auto opened = phone_open(*c.opener, make_desktop(), *sealed);
      EXPECT_TRUE(opened) << c.name;
    }
  }
}

TEST(RouteKeys, AnotherIdentityOrAForgottenRouteGetsNewKeys) {
  const PersistedDevice device = device_for(make_phone());
  RouteKeyCache cache;
  auto first = cache.keys_for(make_desktop(), device);
  const IdentityMaterial other(filled(7), filled(8));
  // The route is the same and only the desktop identity differs, so the route id alone cannot
  // decide whether kept keys are reused.
  auto for_other = cache.keys_for(other, device);
  EXPECT_NE(for_other, first);
  EXPECT_FALSE(first->fits(other, device));
  EXPECT_EQ(for_other->identity_text(), b64_encode(other.identity_public()));
  EXPECT_EQ(for_other->exchange_text(), b64_encode(other.exchange_public()));

  // This shows that a repeated lookup returns the same keys, so the difference after forget can
  // only come from forget.
  auto again = cache.keys_for(other, device);
  EXPECT_EQ(again, for_other);
  cache.forget(device.route_id);
  EXPECT_NE(cache.keys_for(other, device), for_other);
}

TEST(RouteKeys, BadPeerKeysGiveTheSameErrorsAsBefore) {
  const TestPhone phone = make_phone();
  PersistedDevice device = device_for(phone);
  device.peer_exchange_public_key = std::string(43, 'A');  // all zeros: a low-order key
  RouteKeyCache cache;
  auto keys = cache.keys_for(make_desktop(), device);
  // keys_for still returns an object for an unusable peer key; the failure is kept inside and
  // comes out when the link key is needed.
  EXPECT_FALSE(keys->link_key());
  auto sealed = seal_event(*keys, device, 1, 0, desktop_event("x"));
  ASSERT_FALSE(sealed);
  // The comparison ties the two paths together, and the next line pins the actual text.
  EXPECT_EQ(sealed.error(), seal_event(make_desktop(), device, 1, 0, desktop_event("x")).error());
  EXPECT_EQ(sealed.error(), "invalid peer exchange key");

  device = device_for(phone);
  device.peer_identity_public_key = "not a key";
  // The link key is usable again; now it is the identity that cannot be read, which matters when a
  // frame is opened.
  keys = cache.keys_for(make_desktop(), device);
  EXPECT_FALSE(keys->peer_identity());
  // The phone seals this frame correctly, so the refusal can only come from the identity stored in
  // the record.
  const CiphertextFrame frame =
      phone_seal(phone, make_desktop(), 1, event_with(phone.key_id, TaskCreate{"t", "x"}));
  auto opened = open_event(*keys, device, frame);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "invalid peer identity");
  // The kind is checked as well as the text, since callers can tell failures apart by it.
  EXPECT_EQ(opened.error_kind(), tenvora::ErrorKind::Unauthentic);
  EXPECT_EQ(open_event(make_desktop(), device, frame).error(), "invalid peer identity");
}

}  // namespace
}  // namespace protocol_test
