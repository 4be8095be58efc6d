#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "support/e2e_host.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;

// The phone's events reach the desktop's worker through the relay, are opened there (the phone's
// exchange key is learnt from the first) and counted, whatever the router makes of them.
TEST(PhoneLink, PhoneEventsAreOpenedAndCountedByTheDesktop) {
  E2eHost host;
  auto& phone = host.phone();
  ASSERT_FALSE(phone.wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
      << phone.transcript();
  EXPECT_FALSE(host.device().peer_exchange_public_key.has_value());

  phone.send(json::parse(R"({"device":{"type":"device.online"}})"));
  phone.send(json::parse(
      R"({"device":{"type":"device.metadata","payload":{"device_name":"Pocket","platform":"ios","app_version":"2.0.1"}}})"));
  const auto second = phone.wait_for([](const json::value& l) {
    return has(l, "accepted") && l.at("accepted").at("sequence") == 2;
  });
  ASSERT_FALSE(second.is_null()) << phone.transcript();
  ASSERT_TRUE(remote_test::eventually([&] { return host.device().last_incoming_sequence == 2; }))
      << "the desktop took " << host.device().last_incoming_sequence;
  EXPECT_TRUE(host.device().peer_exchange_public_key.has_value());

  const auto counters = phone.ask(json::parse(R"({"counters":true})"), "counters");
  ASSERT_TRUE(counters.is_object()) << phone.transcript();
  for (const auto* name : {"gaps", "refused", "duplicates", "relay_errors"})
    EXPECT_EQ(counters.at(name), 0) << name << "\n" << phone.transcript();
  EXPECT_TRUE(phone.values("issue").empty()) << phone.transcript();
}

}  // namespace
}  // namespace transport_e2e
