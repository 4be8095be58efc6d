/*
 * Runs the Node development server as a child process for the life of one object. The constructor
 * sends the child's standard output to a log in the object's temporary folder, asks for port 0 and
 * polls that log until it names the port in use; the destructor sends SIGTERM and waits for the
 * exit. The address read from the log is what http_url and ws_url build on.
 */
#include "support/dev_agent_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <tenvora/build_paths.hpp>
#include <thread>

extern char** environ;

namespace artifact_test {

DevAgentServer::DevAgentServer(std::string token) : token_(std::move(token)) {
  const std::string log = (dir_ / "server.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string script =
      std::string(build_paths::source_dir()) + "/tools/dev-agent-server/quillomast-server";
  const char* argv[] = {"node", script.c_str(), "--host", "127.0.0.1", "--port", "0", nullptr};
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back("FENNIMOR_API_TOKEN=" + token_);
  // It ends by itself when a crashed test leaves it behind.
  env_text.push_back("FENNIMOR_EXIT_WITH_PARENT=1");
  env_text.push_back("FENNIMOR_PARENT_PID=" + std::to_string(::getpid()));
  // Pointers are taken only once env_text has stopped growing, because a reallocation would move
  // the strings and leave these pointers dangling.
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const int rc =
      posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char**>(argv), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start the development agent server");
  // Start-up, not a duration under test: wait for the line naming the port.
  const std::string marker = "listening on ";
  // At most 500 rounds with a 20 ms sleep, so about ten seconds before giving up.
  for (int i = 0; i < 500 && http_url_.empty(); ++i) {
    const std::string text = remote_test::read_text(log);
    if (const auto at = text.find(marker); at != std::string::npos) {
      const auto end = text.find_first_of(" \n", at + marker.size());
      // Without a space or newline after it the address may be half written, so a port cut short
      // is never accepted.
      if (end != std::string::npos)
        http_url_ = text.substr(at + marker.size(), end - at - marker.size());
    }
    if (http_url_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (http_url_.empty()) throw std::runtime_error("the development agent server did not start");
}

DevAgentServer::~DevAgentServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace artifact_test
