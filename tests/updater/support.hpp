/*
 * Shared helpers for the updater tests: running a coroutine to its result, shell commands, file
 * access, a temporary folder and the development update server. The server object starts a child
 * process, learns its address and public key from the first line it prints, and is then steered
 * through HTTPS control requests that go through run. Helpers report failure by throwing in most
 * places, which ends the test that called them.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <framework/updater/https_get.hpp>
#include <tenvora/build_paths.hpp>

// Passed to the spawn call so that the child gets this process's environment.
extern char** environ;

namespace updater_test {

namespace fs = std::filesystem;

// Runs one awaitable to its end on a private io_context.
template <typename T>
T run(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  std::optional<T> out;
  // Capturing locals by reference is sound because io.run() returns only after the coroutine has
  // ended.
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(work)); },
      [](std::exception_ptr e) {
        // Rethrown here, the exception leaves through io.run(), so the empty optional below is
        // never dereferenced.
        if (e) std::rethrow_exception(e);
      });
  io.run();
  return std::move(*out);
}

// Output of a shell command; throws when it fails.
inline std::string shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen");
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose waits for the command and gives its status; for a pipeline that is the status of the
  // last command. Only standard output was collected.
  if (::pclose(pipe) != 0) throw std::runtime_error("command failed: " + command);
  return out;
}

inline std::string read_text(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, without an exception.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  const auto text = read_text(path);
  return {text.begin(), text.end()};
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next step reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X in place, so the string must be writable.
    std::string pattern = (fs::temp_directory_path() / "tenvora-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The development update server as a child process, trusted through the test CA.
class DevUpdateServer {
 public:
  DevUpdateServer() {
    ::setenv("SSL_CERT_FILE",
             (std::string(build_paths::source_dir()) + "/tools/dev-relay/certs/ca.pem").c_str(), 1);
    int out[2], in[2];
    // O_CLOEXEC keeps the raw pipe ends out of the child; the copies made by dup2 stay open.
    // Otherwise the child would hold the writing end of its own input and never see it close.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::string script =
        std::string(build_paths::source_dir()) + "/tools/dev-update-server/dev-update-server";
    // The server ends when our end of its input closes, even if this process dies.
    const char* argv[] = {"node", script.c_str(), "--port", "0", "--exit-with-stdin", nullptr};
    const int rc =
        posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char**>(argv), environ);
    // The parent drops the child's ends. If it kept the writing end of the output, the read loop
    // below would hang when the server died without printing a line.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    stdin_ = in[1];
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("could not start the development update server");
    }
    // Blocks until the server prints its line, so a constructed object is ready for requests. An
    // early end of output leaves a line that the check below refuses.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::string prefix = "listening on ", middle = " pubkey ";
    const auto at = line.find(middle);
    if (!line.starts_with(prefix) || at == std::string::npos)
      throw std::runtime_error("development update server said: " + line);
    // For "listening on O pubkey K" the prefix has 13 characters and the middle starts at 14, so
    // the origin is the 1 character "O"; the key starts at 14 + 8 = 22.
    origin_ = line.substr(prefix.size(), at - prefix.size());
    pubkey_ = line.substr(at + middle.size());
  }
  ~DevUpdateServer() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    // Waiting reaps the child, so no process is left behind once the destructor returns.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // A copy would close the same pipe and signal the same process a second time.
  DevUpdateServer(const DevUpdateServer&) = delete;
  DevUpdateServer& operator=(const DevUpdateServer&) = delete;

  const std::string& origin() const { return origin_; }
  const std::string& pubkey() const { return pubkey_; }

  // Sets the release and its faults, e.g. {"version":"0.2.0","faults":["wrong_key"]}.
  void state(const std::string& json) {
    auto reply = run(fw::updater::https_request("POST", origin_ + "/__control/state", "", json,
                                                std::chrono::seconds(10)));
    if (!reply || reply->status != 200) throw std::runtime_error("control call refused: " + json);
  }
  // How often the archive was fetched.
  int archive_requests() {
    auto reply = run(fw::updater::https_request("GET", origin_ + "/__control/requests", "", "",
                                                std::chrono::seconds(10)));
    if (!reply) throw std::runtime_error(reply.error());
    const auto key = std::string("\"archive\":");
    const std::string body(reply->text());
    const auto at = body.find(key);
    if (at == std::string::npos) throw std::runtime_error("no archive count: " + body);
    // atoi stops at the first character that is not a digit, so "archive":3} gives 3.
    return std::atoi(body.c_str() + at + key.size());
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string origin_, pubkey_;
};

}  // namespace updater_test
