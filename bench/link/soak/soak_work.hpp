#pragma once

#include <boost/json/object.hpp>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "soak/soak_ledger.hpp"
#include "soak/soak_options.hpp"
#include "support/e2e_host.hpp"

namespace link_soak {

// What the phone and the desktop's user do through the soak: tasks that stream and ask for an
// approval, answered from the phone, now and then cancelled; a followed conversation that changes
// on the desktop; the list's older page asked for on a period; an older page of another
// conversation; conversations created and continued. Every request goes into the ledger before
// its line goes to the phone. Times are Unix milliseconds.
class SoakWork {
 public:
  SoakWork(transport_e2e::E2eHost& host, SoakLedger& ledger, const SoakOptions& options,
           std::mt19937_64& random);

  // The phone known to the desktop, both conversations seeded on the agent server, the first
  // requests due from `now_ms`.
  void set_up(double now_ms);
  // The phone opens the followed conversation and the list's first page again, as it does when
  // it comes back to them (after a restart of the desktop, say), at the next step it may send.
  void look_again() { look_due_ = true; }
  // The phone's user puts it away: nothing goes out before then, answers to prompts included
  // (they go once it is over). A phone that sends acknowledges the desktop's frames itself, which
  // releases them whatever the relay does.
  void quiet_until(double ms) { quiet_until_ms_ = ms; }
  // Whatever is due by now.
  void step(double now_ms);
  // From now on only the answers to prompts go out, and at once: the soak settles.
  void stop_asking() {
    asking_ = false;
    quiet_until_ms_ = 0;
  }

 private:
  void send(Request request, boost::json::object line);
  void send_event(Request request, const std::string& type, boost::json::object payload,
                  const std::string& session_id);
  void script(const std::string& session_id, boost::json::array steps);
  std::size_t stream_burst(boost::json::array& steps, std::size_t low, std::size_t high);
  void start_task(double now_ms);
  void create_conversation();
  void continue_conversation();
  void cancel(const std::string& task_id);
  std::string next_id(const char* prefix);
  double after(double now_ms, double low_ms, double high_ms);

  transport_e2e::E2eHost& host_;
  SoakLedger& ledger_;
  const SoakOptions& options_;
  std::mt19937_64& random_;
  void open_followed();

  bool asking_ = true;
  bool look_due_ = false;
  double quiet_until_ms_ = 0;
  std::size_t ids_ = 0;
  std::size_t change_ = 0;
  double next_page_ms_ = 0;
  double next_list_ms_ = 0;
  double next_older_ms_ = 0;
  double next_task_ms_ = 0;
  double next_create_ms_ = 0;
  double next_continue_ms_ = 0;
  // The phone's own tasks still running, with when each started and whether it was cancelled.
  struct OwnTask {
    double started_ms = 0;
    bool cancelled = false;
  };
  std::map<std::string, OwnTask> tasks_;
  std::vector<std::pair<double, std::string>> cancels_;
  std::vector<std::pair<double, Prompt>> answers_;
};

}  // namespace link_soak
