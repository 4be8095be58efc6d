/*
 * Runs the development relay as a Node child process and talks to its control endpoints for the
 * tests. The constructor sets the CA variable, spawns the script with its standard output on a
 * pipe, learns the origin from the first line and builds an HTTP client for it. Control calls then
 * go through that client and the test's app, and the destructor ends the child.
 */
#include "support/dev_relay.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <tenvora/build_paths.hpp>

extern char** environ;

namespace remote_test {

// The final 1 makes setenv replace a value that is already set.
void trust_dev_relay_ca() {
  ::setenv("SSL_CERT_FILE",
           (std::string(build_paths::source_dir()) + "/tools/dev-relay/certs/ca.pem").c_str(), 1);
}

DevRelay::DevRelay() {
  trust_dev_relay_ca();
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child keeps the pipe only as its standard output; both original descriptors are closed in
  // it.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::string script = std::string(build_paths::source_dir()) + "/tools/dev-relay/dev-relay";
  // Port 0 lets the system pick a free port, which is why the origin has to be read back from the
  // output.
  const char* argv[] = {"node", script.c_str(), "--host", "127.0.0.1", "--port", "0", nullptr};
  const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // posix_spawnp returns the error number itself.
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("could not start the development relay");
  }
  // The first line names the origin.
  std::string line;
  // Reading stops at the newline or at end of file. The parent has closed its own write end, so a
  // child that exits early ends the loop instead of blocking it.
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  const std::string prefix = "listening on ";
  if (!line.starts_with(prefix)) throw std::runtime_error("development relay said: " + line);
  origin_ = line.substr(prefix.size());
  auto http = tenvora_remote::make_relay_client(origin_, std::chrono::seconds(10));
  if (!http) throw std::runtime_error(http.error());
  http_ = std::move(http.value());
}

// The guard matters because kill with -1 would signal every process it may reach. waitpid blocks
// until the child is gone and leaves no zombie.
DevRelay::~DevRelay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

boost::json::value DevRelay::control(TestApp& app, const std::string& method,
                                     const std::string& path, const std::string& body) {
  tenvora_remote::RelayRequest request{method, path, {}, body};
  if (!body.empty()) request.headers.emplace_back("content-type", "application/json");
  // Runs the asynchronous send to its end, so callers get a plain return value.
  auto outcome = app.run(http_->send(std::move(request), [](unsigned) { return true; }));
  if (outcome.failure || !outcome.response.body)
    throw std::runtime_error("control call failed: " + path);
  return boost::json::parse(*outcome.response.body);
}

// Compares names only: each switch in the request must appear under "faults" in the reply,
// whatever its value there.
void DevRelay::faults(TestApp& app, const std::string& json) {
  const auto wanted = boost::json::parse(json).as_object();
  const auto reply = control(app, "POST", "/__control/faults", json);
  const auto* active = reply.is_object() ? reply.as_object().if_contains("faults") : nullptr;
  for (const auto& [name, value] : wanted) {
    if (!active || !active->is_object() || !active->as_object().contains(name))
      throw std::runtime_error("the relay refused the fault switch " + std::string(name));
  }
}

}  // namespace remote_test
