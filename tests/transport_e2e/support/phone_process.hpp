#pragma once

#include <sys/types.h>

#include <boost/json/value.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace transport_e2e {

// How the phone is started: its route, its keys and the desktop it trusts.
struct PhoneArgs {
  std::string origin;
  std::string ca_file;
  std::string route_id;
  std::string token;
  std::string identity_seed;    // base64url
  std::string exchange_secret;  // base64url
  std::string desktop_identity;
  std::string desktop_exchange;
  int reconnect_ms = 100;
  int heartbeat_ms = 0;         // the phone's own default when zero
  bool stamp_receipts = false;  // each event's line carries received_at_ms and frame_bytes
  bool stamp_frames = false;    // each event's line carries its frame's sequence and ack
};

// A child process that takes one JSON request per stdin line and prints JSON lines, every printed
// line kept in arrival order.
class LineProcess {
 public:
  // argv[0] is looked up on PATH.
  explicit LineProcess(const std::vector<std::string>& argv);
  virtual ~LineProcess();
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  void send(const boost::json::value& request);
  // Ends the process at once (SIGKILL) and waits for it.
  void kill();
  // The child's process id; -1 once it has been waited for.
  pid_t pid() const { return pid_; }
  // Every line so far, parsed (a line that is not JSON is kept as a string).
  std::vector<boost::json::value> lines() const;
  // The first line at or after `from` for which `match` holds, waiting for more as they come;
  // null after a generous limit, so a broken test fails instead of hanging.
  boost::json::value wait_for(const std::function<bool(const boost::json::value&)>& match,
                              std::size_t from = 0,
                              std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Lines with key `key` (e.g. "event", "terminal", "issue"), their values.
  std::vector<boost::json::value> values(const std::string& key) const;
  // The phone's answer to a request that answers on its own line (e.g. {"task":…}), by key.
  boost::json::value ask(const boost::json::value& request, const std::string& answer_key);
  std::size_t count() const;
  // Everything printed, for failure messages.
  std::string transcript() const;

 private:
  void read_loop();
  void reap(bool force);

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<boost::json::value> lines_;
  bool closed_ = false;
  std::thread reader_;
};

// The phone's command line (`cli.mjs connect`) as a child process.
class PhoneProcess : public LineProcess {
 public:
  explicit PhoneProcess(const PhoneArgs& args);
};

// True for a printed line holding `key` whose value's field `field` equals `text`.
bool has(const boost::json::value& line, const std::string& key);

}  // namespace transport_e2e
