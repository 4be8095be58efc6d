#pragma once

#include <cstddef>

#include "support/e2e_host.hpp"

namespace link_bench {

// What the phone and the desktop's user do in every scenario: a conversation the phone follows
// while it changes, a streaming task, and three requests (phone_lines.hpp names them).
class PhoneWork {
 public:
  explicit PhoneWork(transport_e2e::E2eHost& host) : host_(host) {}

  // The phone connected and known to the desktop, both conversations seeded and the followed one
  // open on the phone; throws when any of it does not come.
  void set_up();
  // The followed conversation as it is at `change` (0 at the set-up).
  void seed_change(std::size_t change);
  // The tool burst, scripted for the stream task's own agent session so that the conversation
  // the phone creates takes none of it, then the task started from the phone.
  void start_stream();
  void send_request(std::size_t n);

 private:
  transport_e2e::E2eHost& host_;
};

}  // namespace link_bench
