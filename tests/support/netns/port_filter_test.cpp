#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <platform/process.hpp>

#include "eventually.hpp"
#include "netns/nft.hpp"
#include "netns/own_namespace.hpp"
#include "netns/port_filter.hpp"

namespace netns_test {
namespace {

using platform::Fd;
using test_support::eventually;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket listening on 127.0.0.1 at a port the kernel chose; connections wait unaccepted.
struct Listener {
  Fd fd;
  std::uint16_t port = 0;
};

Listener listen_on_loopback(int backlog) {
  Listener listener{Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))};
  auto address = loopback(0);
  socklen_t size = sizeof address;
  if (::bind(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener.fd.get(), backlog) != 0 ||
      ::getsockname(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return {};
  listener.port = ntohs(address.sin_port);
  return listener;
}

// A connection to the port, begun without waiting for it.
Fd begin_connect(std::uint16_t port) {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const auto address = loopback(port);
  (void)::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

// For a listener: a connection waits to be accepted.
bool readable(const Fd& fd) {
  pollfd watched{fd.get(), POLLIN, 0};
  return ::poll(&watched, 1, 0) == 1;
}

// Sets an environment variable (or removes it, for nullptr) for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Skipped without a namespace of its own, where the filter can only refuse (the next test).
class PortFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto own = own_network_namespace();
    if (!own) GTEST_SKIP() << own.error();
  }
};

TEST(PortFilterRefusal, TouchesNoFilterOutsideTheNamespaceItsRunnerMade) {
  for (const char* named : {static_cast<const char*>(nullptr), "net:[1]"}) {
    const ScopedEnv netns("TENVORA_TEST_NETNS", named);
    auto filter = PortFilter::open(9);
    ASSERT_FALSE(filter.ok()) << (named ? named : "unset");
    EXPECT_THAT(filter.error(), ::testing::HasSubstr("no network namespace of its own"));
    EXPECT_FALSE(run_nft("list tables\n").ok());
  }
}

TEST_F(PortFilterTest, BlackholeLetsNothingThroughUntilCleared) {
  const auto listener = listen_on_loopback(8);
  ASSERT_NE(listener.port, 0);
  auto filter = PortFilter::open(listener.port);
  ASSERT_TRUE(filter.ok()) << filter.error();
  ASSERT_TRUE(filter->blackhole().ok());

  // Its first packet, and any the kernel sends again on a slow run, are each dropped where they
  // are counted: every packet seen went no further, and nothing reached the listener.
  std::optional<Fd> dark = begin_connect(listener.port);
  std::optional<PortFilter::Counts> counts;
  ASSERT_TRUE(eventually([&] {
    auto now = filter->counts();
    if (now) counts = *now;
    return counts && counts->to_port.dropped >= 1 &&
           counts->to_port.dropped == counts->to_port.seen;
  })) << (counts ? counts->to_port.dropped : 0)
      << " of " << (counts ? counts->to_port.seen : 0);
  EXPECT_FALSE(readable(listener.fd));
  // Gone unanswered, it sends nothing more: whatever reaches the listener from now on is the next
  // connection's.
  dark.reset();

  ASSERT_TRUE(filter->clear().ok());
  const auto cleared = filter->counts();
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  const Fd lit = begin_connect(listener.port);
  EXPECT_TRUE(eventually([&] { return readable(listener.fd); }));
  const auto after = filter->counts();
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_GT(after->to_port.seen, cleared->to_port.seen);
  EXPECT_EQ(after->to_port.dropped, cleared->to_port.dropped);
  EXPECT_EQ(after->from_port.dropped, 0u);
}

TEST_F(PortFilterTest, DropsTheGivenShareEachWay) {
  constexpr int kPercent = 30;
  constexpr int kConnections = 500;
  const auto listener = listen_on_loopback(kConnections);
  ASSERT_NE(listener.port, 0);
  auto filter = PortFilter::open(listener.port);
  ASSERT_TRUE(filter.ok()) << filter.error();
  ASSERT_TRUE(filter->drop_percent(kPercent).ok());

  std::vector<Fd> clients;
  for (int n = 0; n < kConnections; ++n) clients.push_back(begin_connect(listener.port));
  // Handshakes alone make about 750 packets to the port and 350 back, within milliseconds; the
  // share's spread on 300 packets is under 3 points.
  std::optional<PortFilter::Counts> counts;
  ASSERT_TRUE(eventually([&] {
    auto now = filter->counts();
    if (now) counts = *now;
    return counts && counts->to_port.seen >= 600 && counts->from_port.seen >= 300;
  }));
  for (const auto& way : {counts->to_port, counts->from_port}) {
    const double share = 100.0 * double(way.dropped) / double(way.seen);
    EXPECT_NEAR(share, kPercent, 12) << way.dropped << " of " << way.seen;
  }
}

TEST_F(PortFilterTest, LeavesNothingBehind) {
  const auto listener = listen_on_loopback(8);
  ASSERT_NE(listener.port, 0);
  {
    auto filter = PortFilter::open(listener.port);
    ASSERT_TRUE(filter.ok()) << filter.error();
    ASSERT_TRUE(filter->blackhole().ok());
    const PortFilter moved = std::move(*filter);
  }
  const auto tables = run_nft("list tables\n");
  ASSERT_TRUE(tables.ok()) << tables.error();
  EXPECT_EQ(tables->find("tenvora_netns"), std::string::npos) << *tables;
  const Fd passing = begin_connect(listener.port);
  EXPECT_TRUE(eventually([&] { return readable(listener.fd); }));
}

}  // namespace
}  // namespace netns_test
