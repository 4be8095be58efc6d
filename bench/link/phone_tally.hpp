#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "phone_lines.hpp"
#include "support/phone_process.hpp"

namespace link_bench {

// How far the phone work has come, from the phone's lines.
struct Progress {
  std::size_t events = 0;  // desktop events the phone handed up since it started
  std::size_t stream_events = 0;
  bool stream_ended = false;
  std::array<std::size_t, kPhoneRequests> answers{};
  bool created_ended = false;
  std::optional<std::size_t> followed_change;  // the newest change the phone's page showed
  double last_received_ms = 0;
};

// Reads the phone's new lines at each update, each line once, without copying the ones before.
class PhoneTally {
 public:
  explicit PhoneTally(transport_e2e::PhoneProcess& phone) : phone_(phone) {}
  const Progress& update();

 private:
  void take(const boost::json::value& line);

  transport_e2e::PhoneProcess& phone_;
  std::size_t next_ = 0;
  Progress progress_;
};

}  // namespace link_bench
