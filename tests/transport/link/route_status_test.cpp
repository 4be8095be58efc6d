/*
 * Checks the two stages by which a relay's status response is judged. The status code and
 * announced length first choose a step, which is turned into success or an error; where that step
 * is ReadBody, the verdict is left to the check of the body's text.
 */
#include "tenvora_remote_transport/link/route_status.hpp"

#include <gtest/gtest.h>

using namespace tenvora_remote_transport;

TEST(RouteStatus, StatusCodesBeforeAnyBody) {
  struct Case {
    unsigned status;
    std::optional<std::size_t> length;
    RouteStatusStep step;
    const char* error;  // "" for success
  };
  // The length limit is inclusive: a 200 announcing 4096 bytes goes on to its body, 4097 is
  // Invalid. A 404 proceeds whatever its length, and a 204 fails although it is a success code in
  // HTTP.
  const Case cases[] = {
      {200, std::nullopt, RouteStatusStep::ReadBody, ""},
      {200, 4096, RouteStatusStep::ReadBody, ""},
      {200, 4097, RouteStatusStep::Invalid, "invalid Relay status"},
      {404, 99999, RouteStatusStep::Proceed, ""},
      {401, std::nullopt, RouteStatusStep::Revoked, "relay_capability_revoked"},
      {403, std::nullopt, RouteStatusStep::Revoked, "relay_capability_revoked"},
      {410, std::nullopt, RouteStatusStep::Expired, "route_history_expired"},
      {500, std::nullopt, RouteStatusStep::Failed, "Relay status failed"},
      {204, std::nullopt, RouteStatusStep::Failed, "Relay status failed"},
  };
  for (const auto& c : cases) {
    const auto step = route_status_step(c.status, c.length);
    EXPECT_EQ(step, c.step) << c.status;
    auto result = route_status_result(step);
    EXPECT_EQ(result.ok() ? std::string() : result.error(), c.error) << c.status;
  }
  EXPECT_EQ(route_status_result(RouteStatusStep::Revoked).error_kind(),
            tenvora::ErrorKind::Revoked);
  EXPECT_EQ(route_status_result(RouteStatusStep::Expired).error_kind(),
            tenvora::ErrorKind::HistoryExpired);
}

TEST(RouteStatus, OnlyTheExactActiveBodyPasses) {
  EXPECT_TRUE(check_route_status_body(R"({"protocol_version":1,"status":"active"})").ok());
  EXPECT_TRUE(check_route_status_body(R"({ "status": "active", "protocol_version": 1 })").ok());
  // Key order and blanks may vary, but an extra key, a missing one, or a version written as 1.0 or
  // "1" is refused.
  const char* refused[] = {
      R"({"protocol_version":1,"status":"active","extra":true})",
      R"({"protocol_version":1.0,"status":"active"})",
      R"({"protocol_version":-1,"status":"active"})",
      R"({"protocol_version":2,"status":"active"})",
      R"({"protocol_version":"1","status":"active"})",
      R"({"protocol_version":1,"status":"paused"})",
      R"({"protocol_version":1})",
      R"([1,"active"])",
      "not json",
      "",
  };
  for (const char* body : refused) {
    auto result = check_route_status_body(body);
    ASSERT_FALSE(result.ok()) << body;
    EXPECT_EQ(result.error(), "invalid Relay status") << body;
  }
  std::string padded = R"({"protocol_version":1,"status":"active"})";
  // Trailing blanks leave the JSON valid, but 40 + 4096 = 4136 bytes exceeds the limit. A response
  // without an announced length still reaches ReadBody, so the body needs its own bound.
  padded.append(4096, ' ');
  EXPECT_FALSE(check_route_status_body(padded).ok());
}
