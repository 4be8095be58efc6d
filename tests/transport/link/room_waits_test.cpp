#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tenvora_remote_transport/link/route_wake.hpp"

namespace {

using namespace tenvora_remote_transport;

// Jobs waiting for room in a route's window are few: past the limit a job is refused a place, and
// one that ends (or gives up) hands its place on. Routes do not share their places.
TEST(RoomWaits, ARouteKeepsAFewJobsWaitingForRoomAndGivesPlacesBack) {
  auto registry = std::make_shared<WakeRegistry>();
  const RouteWake route = RouteWake::of_route(registry, "route-a");
  std::vector<RoomWait> places;
  for (std::size_t i = 0; i < kRoomWaitLimit; ++i) {
    auto place = route.wait_for_room();
    ASSERT_TRUE(place) << i;
    places.push_back(std::move(*place));
  }
  EXPECT_FALSE(route.wait_for_room());
  EXPECT_TRUE(RouteWake::of_route(registry, "route-b").wait_for_room());
  places.pop_back();
  EXPECT_TRUE(route.wait_for_room());
  // The worker's own wake has no job to keep waiting.
  EXPECT_FALSE(RouteWake::of_worker(std::make_shared<bool>(false)).wait_for_room());
}

}  // namespace
