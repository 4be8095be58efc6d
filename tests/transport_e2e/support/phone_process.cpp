/*
 * Runs a command as a child process, writes JSON requests to its stdin and collects the lines it
 * prints. A reader thread parses stdout into `lines_` under `mutex_` and signals `arrived_`, while
 * callers copy the lines or block until one matches. Shutdown closes the child's stdin, waits for
 * or kills the process, joins the reader and only then closes the output pipe.
 */
#include "support/phone_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <stdexcept>
#include <tenvora/build_paths.hpp>

extern char** environ;

namespace transport_e2e {

namespace json = boost::json;

// The base class starts the child in its constructor, so the whole command line is built by a
// lambda called on the spot.
PhoneProcess::PhoneProcess(const PhoneArgs& args)
    : LineProcess([&] {
        const std::string script = std::string(build_paths::source_dir()) + "/tools/phone/cli.mjs";
        // Base64url values may begin with "-", so every value travels as --name=value.
        std::vector<std::string> text = {"node",
                                         script,
                                         "connect",
                                         "--origin=" + args.origin,
                                         "--ca=" + args.ca_file,
                                         "--route-id=" + args.route_id,
                                         "--token=" + args.token,
                                         "--identity-seed=" + args.identity_seed,
                                         "--exchange-secret=" + args.exchange_secret,
                                         "--desktop-identity=" + args.desktop_identity,
                                         "--desktop-exchange=" + args.desktop_exchange,
                                         "--reconnect-ms=" + std::to_string(args.reconnect_ms)};
        if (args.stamp_receipts) text.emplace_back("--stamp-receipts");
        if (args.stamp_frames) text.emplace_back("--stamp-frames");
        if (args.heartbeat_ms > 0)
          text.push_back("--heartbeat-ms=" + std::to_string(args.heartbeat_ms));
        return text;
      }()) {}

LineProcess::LineProcess(const std::vector<std::string>& command) {
  int in[2];
  int out[2];
  // Close-on-exec keeps these pipe ends out of other children; an inherited write end would keep
  // this child's stdin open after `to_child_` is closed. The copies that dup2 makes as stdin and
  // stdout do not carry the flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("no pipes for " + command.at(0));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> text = command;
  std::vector<char*> argv;
  // The pointers refer into `text`, which must stay alive and unchanged until the spawn returns.
  for (auto& t : text) argv.push_back(t.data());
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  // A throwing constructor runs no destructor, so the remaining pipe ends are closed here, before
  // any reader thread exists.
  if (rc != 0) {
    ::close(to_child_);
    ::close(from_child_);
    throw std::runtime_error("could not start " + command.at(0));
  }
  reader_ = std::thread([this] { read_loop(); });
}

LineProcess::~LineProcess() {
  reap(false);
}

void LineProcess::kill() {
  reap(true);
}

// Each step resets what it released, so the destructor can run this again after kill().
void LineProcess::reap(bool force) {
  if (to_child_ >= 0) {
    ::close(to_child_);
    to_child_ = -1;
  }
  // The end of stdin lets the child finish; a stuck one (or one to kill) is stopped.
  for (int i = 0; !force && pid_ > 0 && i < 200; ++i) {
    // Without force the child gets up to 200 polls of 10 ms, about two seconds, to exit by itself.
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // The reader uses `from_child_` until its read ends, so it is joined before that descriptor is
  // closed.
  if (reader_.joinable()) reader_.join();
  if (from_child_ >= 0) {
    ::close(from_child_);
    from_child_ = -1;
  }
}

// A read may stop inside a line: after one complete line and half of the next, the first is
// recorded and the half waits in `pending` for more bytes. Parsing happens outside the lock.
void LineProcess::read_loop() {
  std::string pending;
  char buffer[65536];
  for (;;) {
    const auto n = ::read(from_child_, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t at = 0;
    std::vector<json::value> parsed;
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', at)) {
      const std::string line = pending.substr(at, end - at);
      at = end + 1;
      boost::system::error_code ec;
      auto value = json::parse(line, ec);
      parsed.push_back(ec ? json::value(json::string(line)) : std::move(value));
    }
    pending.erase(0, at);
    if (parsed.empty()) continue;
    std::lock_guard lock(mutex_);
    for (auto& v : parsed) lines_.push_back(std::move(v));
    arrived_.notify_all();
  }
  // Waiters must wake at the end of output too, or they would sleep until their time limit.
  std::lock_guard lock(mutex_);
  closed_ = true;
  arrived_.notify_all();
}

void LineProcess::send(const json::value& request) {
  if (to_child_ < 0) throw std::runtime_error("the process has ended");
  const std::string line = json::serialize(request) + "\n";
  std::size_t done = 0;
  // A pipe may take only part of the line, so writing goes on from `done`.
  while (done < line.size()) {
    const auto n = ::write(to_child_, line.data() + done, line.size() - done);
    if (n <= 0) throw std::runtime_error("the process stopped reading");
    done += static_cast<std::size_t>(n);
  }
}

std::vector<json::value> LineProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t LineProcess::count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

// Tests each line once, in order. `match` runs with `mutex_` held, so it must not call this
// object's other locking methods.
json::value LineProcess::wait_for(const std::function<bool(const json::value&)>& match,
                                  std::size_t from, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  for (std::size_t i = from;;) {
    for (; i < lines_.size(); ++i)
      if (match(lines_[i])) return lines_[i];
    if (closed_) return nullptr;
    // A timeout gives up only if no line came in meanwhile; otherwise the new lines are still
    // tested.
    if (arrived_.wait_until(lock, give_up) == std::cv_status::timeout && i == lines_.size())
      return nullptr;
  }
}

std::vector<json::value> LineProcess::values(const std::string& key) const {
  std::vector<json::value> out;
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_)
    if (has(line, key)) out.push_back(line.as_object().at(key));
  return out;
}

// The count is taken before sending, so a quick answer is not missed and an older line with the
// same key is not taken for it.
json::value LineProcess::ask(const json::value& request, const std::string& answer_key) {
  const auto from = count();
  send(request);
  const auto line = wait_for([&](const json::value& l) { return has(l, answer_key); }, from);
  return line.is_null() ? line : line.as_object().at(answer_key);
}

std::string LineProcess::transcript() const {
  std::string out;
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    auto text = json::serialize(line);
    if (text.size() > 400) text = text.substr(0, 400) + "…";
    out += text + "\n";
  }
  return out;
}

bool has(const json::value& line, const std::string& key) {
  return line.is_object() && line.as_object().contains(key);
}

}  // namespace transport_e2e
