/*
 * Gives the speech tests a closed world to run in: scratch folders, a private PulseAudio or a
 * socket that stays mute, rendered speech, and two measures for judging a result. Both server
 * classes work by setting PULSE_SERVER for the whole process, so clients and children started
 * afterwards reach the server built last, and the variable stays set once the object is gone. In a
 * typical path a sentence is rendered and played into a sink, the code under test records that
 * sink's monitor, and the samples or words are compared with what went in.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <tenvora/hex.hpp>

#include "../support/eventually.hpp"

extern char** environ;

namespace stt_test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a caller may poll for text in a file
// that does not exist yet.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // SHA-256 sets length to 32, so only that part of the larger buffer is turned into hex.
  return tenvora::lower_hex(std::span<const unsigned char>(digest, length));
}

// Runs a command through the shell; its standard output, or an exception when it fails.
inline std::string shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen");
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose returns the wait status, so a non-zero exit and death by a signal both throw. The loop
  // has read to end of file first, so the command never loses its reader halfway.
  if (::pclose(pipe) != 0) throw std::runtime_error("command failed: " + command);
  return out;
}

// Makes one single-quoted shell word. A quote inside closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'. Inside single quotes the shell treats no other character
// specially.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

using test_support::eventually;

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tenvora-stt-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so the path is taken from
    // pattern only after the call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken access away from the folder; without the owner's bits its entries
    // could not be removed. The error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Standard error (of every thread) goes to a file while this lives.
class StderrCapture {
 public:
  StderrCapture() {
    // Text still buffered belongs to the old destination, so it is flushed before descriptor 2 is
    // switched; the destructor flushes for the same reason before switching back. Captures that
    // overlap must end in reverse order, because each restores the descriptor it found.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open((dir_.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  std::string text() const {
    std::fflush(stderr);
    return read_text(dir_.path() / "stderr");
  }

 private:
  TempDir dir_;
  int saved_ = -1;
};

// A child process started without a shell, stopped by its pid.
class Child {
 public:
  // `stdout_fd` also takes standard error when `both` is set.
  Child(std::vector<std::string> argv, int stdout_fd = -1, int stdin_fd = -1, bool both = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made in the child does not inherit close-on-exec, so a descriptor opened with
    // O_CLOEXEC still works as the child's standard output.
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    if (stdout_fd >= 0 && both)
      posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDERR_FILENO);
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    std::vector<char*> args;
    // These pointers lead into the strings of argv, which is held by value and outlives the spawn.
    // The list needs at least the program name, and the null pointer ends it as exec requires.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Sends SIGTERM and then waits without a limit, so the child must be one that ends on that
  // signal. Waiting reaps it, and resetting pid_ turns a second call, such as the destructor's
  // after an explicit stop, into a no-op instead of a signal to a reused pid.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A sound server of our own: PulseAudio with null sinks on a private socket, whose monitors are
// the microphones. PULSE_SERVER points this process at it.
class PulseServer {
 public:
  struct Sink {
    std::string name, format;
    int channels, rate;
  };

  // Needs at least one sink, since the first one's monitor becomes the default source. The default
  // argument yields a null sink named speech at 48000 Hz with two channels, and speech.monitor as
  // the source. The environment is set before the spawn because the daemon inherits it.
  explicit PulseServer(std::vector<Sink> sinks = {{"speech", "s16le", 2, 48000}}) {
    socket_ = dir_.path() / "native";
    std::string config;
    for (const auto& s : sinks)
      config += "load-module module-null-sink sink_name=" + s.name + " format=" + s.format +
                " channels=" + std::to_string(s.channels) + " rate=" + std::to_string(s.rate) +
                "\n";
    config +=
        "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string() +
        "\n";
    config += "set-default-source " + sinks.front().name + ".monitor\n";
    write_text(dir_.path() / "default.pa", config);
    fs::create_directories(dir_.path() / "home");
    ::setenv("HOME", (dir_.path() / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
    log_ =
        ::open((dir_.path() / "pulse.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    server_.emplace(
        std::vector<std::string>{"pulseaudio", "-n", "-F", (dir_.path() / "default.pa").string(),
                                 "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr"},
        log_, -1, true);
    // A started process is not yet a listening one, so construction returns only once pactl gets
    // an answer; otherwise the log goes into the exception.
    if (!eventually([&] { return answers(); }, std::chrono::seconds(20)))
      throw std::runtime_error("the test sound server did not start: " +
                               read_text(dir_.path() / "pulse.log"));
  }
  ~PulseServer() {
    server_.reset();
    if (log_ >= 0) ::close(log_);
  }

  // pactl with this server.
  std::string pactl(const std::string& args) const { return shell("pactl " + args + " 2>&1"); }
  bool answers() const { return std::system(("pactl info >/dev/null 2>&1")) == 0; }
  void use_source(const std::string& sink) const {
    pactl("set-default-source " + sink + ".monitor");
  }
  // Plays a file into a sink and returns when it has been played.
  void play(const fs::path& wav, const std::string& sink = "speech") const {
    shell("paplay --device=" + sink + " " + quoted(wav.string()));
  }
  // How many clients other than pactl itself are connected.
  int clients() const {
    const auto out = pactl("list short clients");
    int n = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.find("pactl") == std::string::npos) ++n;
    return n;
  }

 private:
  TempDir dir_;
  fs::path socket_;
  int log_ = -1;
  // Declared last so that it is destroyed first: the daemon is stopped before dir_ removes the
  // folder holding its socket and log, even when the constructor throws.
  std::optional<Child> server_;
};

// A unix socket that accepts connections and never says anything: a sound server that hangs.
class SilentServer {
 public:
  SilentServer() {
    path_ = dir_.path() / "native";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0)
      throw std::runtime_error("silent server");
    ::setenv("PULSE_SERVER", ("unix:" + path_.string()).c_str(), 1);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::lock_guard lock(mutex_);
        // The descriptor is kept open, since closing it would show the client a hang-up instead of
        // silence.
        clients_.push_back(client);
      }
    });
  }
  // The shutdown makes the blocked accept4 fail, which ends the thread. The listening descriptor
  // is closed only after the join, so the thread cannot accept on a reused number, and clients_
  // then needs no lock.
  ~SilentServer() {
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(fd_);
    for (int c : clients_) ::close(c);
  }
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return clients_.size();
  }

 private:
  TempDir dir_;
  fs::path path_;
  int fd_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
};

// A spoken sentence: the espeak-ng rendering, and the same audio as 16 kHz mono floats made by
// sox (a resampler independent of ours).
struct Sentence {
  std::string text;
  fs::path wav;
  std::vector<float> reference;

  static Sentence render(const fs::path& folder, const std::string& text) {
    Sentence s{text, folder / "sentence.wav", {}};
    shell("espeak-ng -w " + quoted(s.wav.string()) + " " + quoted(text));
    const auto raw = folder / "sentence.f32";
    shell("sox " + quoted(s.wav.string()) + " -r 16000 -c 1 -e floating-point -b 32 -t raw " +
          quoted(raw.string()));
    const auto bytes = read_text(raw);
    // The raw file has no header, so its size gives the sample count: 64,000 bytes are 16,000
    // floats, one second at 16 kHz.
    s.reference.resize(bytes.size() / sizeof(float));
    std::memcpy(s.reference.data(), bytes.data(), s.reference.size() * sizeof(float));
    return s;
  }
};

// The best normalised cross-correlation of `reference` inside `recorded` over all lags.
inline double best_correlation(const std::vector<float>& recorded,
                               const std::vector<float>& reference) {
  // Also keeps the unsigned subtraction that yields lags from wrapping around.
  if (recorded.size() < reference.size()) return 0.0;
  double ref_energy = 0.0;
  for (float r : reference) ref_energy += double(r) * r;
  double best = 0.0;
  // Coarse search on every 8th lag, then refine around the best.
  const auto at = [&](std::size_t lag) {
    double dot = 0.0, energy = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      dot += double(recorded[lag + i]) * reference[i];
      energy += double(recorded[lag + i]) * recorded[lag + i];
    }
    return energy > 0 && ref_energy > 0 ? dot / std::sqrt(energy * ref_energy) : 0.0;
  };
  std::size_t best_lag = 0;
  const std::size_t lags = recorded.size() - reference.size();
  for (std::size_t lag = 0; lag <= lags; lag += 8)
    if (const double c = at(lag); c > best) best = c, best_lag = lag;
  // The refinement covers the gaps on both sides of the coarse winner, cut off at 0 and lags. A
  // coarse best at lag 80 has lags 72 to 88 tried one by one.
  const std::size_t from = best_lag > 8 ? best_lag - 8 : 0;
  for (std::size_t lag = from; lag <= std::min(lags, best_lag + 8); ++lag)
    best = std::max(best, at(lag));
  return best;
}

// The word error rate of `heard` against `said`: lower case, punctuation dropped.
inline double word_error_rate(const std::string& said, const std::string& heard) {
  const auto words = [](const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    // The added space ends the last word, which would otherwise never be pushed.
    for (char c : text + " ") {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (!word.empty()) {
        out.push_back(word);
        word.clear();
      }
    }
    return out;
  };
  const auto a = words(said), b = words(heard);
  // Edit distance over words in a single row: before the update row[j] is the value above, row[j -
  // 1] is already the new left one, and diagonal keeps the old upper left. "a b c" heard as "a x c
  // d" costs one substitution and one insertion, so the rate is 2 / 3. Extra words can push it
  // above 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return a.empty() ? 0.0 : double(row[b.size()]) / double(a.size());
}

}  // namespace stt_test
