#pragma once

#include <memory>

#include "support/e2e_host.hpp"
#include "support/recording_router.hpp"
#include "support/state_dir.hpp"

namespace transport_e2e {

// Both sides' numbered events over one paired route, interleaved: "desktop n" for the phone and
// "phone n" for the desktop's router, and the checks that each arrived once and in order. The
// steps assert with gtest's fatal assertions: call them under ASSERT_NO_FATAL_FAILURE.
class NumberedExchange {
 public:
  // The desktop's heartbeat, pauses and retries are short, so a lost connection costs little;
  // `adjust` may change its options further.
  explicit NumberedExchange(int events, const E2eHost::Adjust& adjust = {});

  E2eHost& host() { return host_; }

  void wait_for_phone();
  // Phone event 1, counted: the desktop can seal nothing for the phone before its first frame.
  void begin();
  // Desktop events up to `last`, each followed by the phone's next one, each phone event n
  // counted before desktop event n + 1 is queued.
  void exchange_to(int last);
  // The same without waiting for any to be counted.
  void queue_to(int last);
  // After the last: the router saw each phone event once and in order, the phone handed up each
  // desktop event once and in order, remote.json holds no pending frame, and its counters match
  // what the relay took from each side.
  void expect_each_once_in_order();

 private:
  // The desktop counted phone event n (and so every one before it).
  bool counted(int n);
  void send_to(int last, bool wait);

  int events_;
  int next_ = 1;
  std::shared_ptr<Routed> routed_ = std::make_shared<Routed>();
  StateDir state_dir_;
  E2eHost host_;
};

}  // namespace transport_e2e
