#include "support/phone_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <stdexcept>

extern char** environ;

namespace transport_e2e {

namespace json = boost::json;

PhoneProcess::PhoneProcess(const PhoneArgs& args) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("no pipes for the phone");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string script = TENVORA_SOURCE_DIR "/tools/phone/cli.mjs";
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
  std::vector<char*> argv;
  for (auto& t : text) argv.push_back(t.data());
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (rc != 0) {
    ::close(to_child_);
    ::close(from_child_);
    throw std::runtime_error("could not start the phone");
  }
  reader_ = std::thread([this] { read_loop(); });
}

PhoneProcess::~PhoneProcess() {
  if (to_child_ >= 0) ::close(to_child_);
  // The end of stdin lets the phone close its link; a stuck one is stopped.
  for (int i = 0; i < 200; ++i) {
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
  }
  if (reader_.joinable()) reader_.join();
  ::close(from_child_);
}

void PhoneProcess::read_loop() {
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
  std::lock_guard lock(mutex_);
  closed_ = true;
  arrived_.notify_all();
}

void PhoneProcess::send(const json::value& request) {
  const std::string line = json::serialize(request) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const auto n = ::write(to_child_, line.data() + done, line.size() - done);
    if (n <= 0) throw std::runtime_error("the phone stopped reading");
    done += static_cast<std::size_t>(n);
  }
}

std::vector<json::value> PhoneProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::size_t PhoneProcess::count() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

json::value PhoneProcess::wait_for(const std::function<bool(const json::value&)>& match,
                                   std::size_t from, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  for (std::size_t i = from;;) {
    for (; i < lines_.size(); ++i)
      if (match(lines_[i])) return lines_[i];
    if (closed_) return nullptr;
    if (arrived_.wait_until(lock, give_up) == std::cv_status::timeout && i == lines_.size())
      return nullptr;
  }
}

std::vector<json::value> PhoneProcess::values(const std::string& key) const {
  std::vector<json::value> out;
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_)
    if (has(line, key)) out.push_back(line.as_object().at(key));
  return out;
}

json::value PhoneProcess::ask(const json::value& request, const std::string& answer_key) {
  const auto from = count();
  send(request);
  const auto line = wait_for([&](const json::value& l) { return has(l, answer_key); }, from);
  return line.is_null() ? line : line.as_object().at(answer_key);
}

std::string PhoneProcess::transcript() const {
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
