#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link_run.hpp"

namespace link_bench {

// One row of the table, and what the goals look at.
struct LinkFigures {
  std::size_t sent = 0;      // desktop events sealed for the phone during the work
  std::size_t received = 0;  // and handed up by the phone
  bool once_in_order = false;
  std::vector<std::string> breaches;  // why not, when not
  bool nothing_pending = false;       // on either side once the work was over
  std::size_t stream_events = 0;
  double p50_ms = 0;  // the stream's events, from the agent server's stamp to the phone
  double p95_ms = 0;
  double events_per_second = 0;  // the stream's, from its first stamp to its last arrival
  std::size_t max_pending = 0;
  std::size_t reconnects = 0;
  double longest_silence_ms = 0;  // the phone heard no event while the desktop had one pending
  // From the last change to the arrival of a page showing it; nothing when none came.
  std::optional<double> last_page_ms;
  bool last_page_equal = false;  // the phone's final page is the final conversation, whole
  std::optional<std::size_t> last_change_shown;
  bool stream_completed = false;
  // From the strike to the desktop's next connection, and from the link's return (the strike
  // plus its duration) to the phone's next event.
  std::optional<double> reconnected_after_strike_ms;
  std::optional<double> resumed_after_return_ms;
};

LinkFigures link_figures(const LinkRecord& record);

}  // namespace link_bench
