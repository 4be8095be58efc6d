#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <thread>

#include "pidfd.hpp"

extern char** environ;

namespace platform {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd Fd::duplicate() const {
  return Fd(fd_ >= 0 ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1);
}

void Child::kill() const {
  if (pidfd_.valid()) (void)detail::pidfd_send_signal(pidfd_.get(), SIGKILL);
}

bool Child::running() const {
  if (!pidfd_.valid()) return false;
  // A pidfd reads as ready once its process has ended.
  pollfd watched{pidfd_.get(), POLLIN, 0};
  return ::poll(&watched, 1, 0) == 0;
}

namespace {

std::string os_error_text(int code) {
  return std::strerror(code) + std::string(" (os error ") + std::to_string(code) + ")";
}

std::vector<std::string> merged_environment(
    const std::vector<std::pair<std::string, std::string>>& added) {
  std::map<std::string, std::string> vars;
  std::vector<std::string> order;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string::npos) continue;
    auto [it, inserted] = vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    if (inserted) order.push_back(it->first);
  }
  for (const auto& [name, value] : added) {
    if (!vars.contains(name)) order.push_back(name);
    vars[name] = value;
  }
  std::vector<std::string> out;
  for (const auto& name : order) out.push_back(name + "=" + vars[name]);
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn's two records, each child's standard input on the null device and SIGPIPE back to
// its default action; freed on every path.
class SpawnSetup {
 public:
  explicit SpawnSetup(bool new_session) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(
        &attr_, static_cast<short>(POSIX_SPAWN_SETSIGDEF | (new_session ? POSIX_SPAWN_SETSID : 0)));
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The descriptor as the child's `target`, or the null device when there is none.
  void output(int target, int fd) {
    if (fd >= 0)
      posix_spawn_file_actions_adddup2(&actions_, fd, target);
    else
      posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_WRONLY, 0);
  }

  // Everything above the three standard streams is closed in the child, after they are wired:
  // a descriptor another thread or a library opened without close-on-exec (or before it could
  // set it) must not reach a program that never asked for it. glibc does this in the child with
  // close_range, else by walking /proc/self/fd, both safe between its clone and exec.
  void close_the_rest() { posix_spawn_file_actions_addclosefrom_np(&actions_, 3); }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// A child that cannot be named by a pidfd is killed and reaped before it is given up: not yet
// reaped, its number is still its own.
struct Started {
  pid_t pid = -1;
  Fd pidfd;
  int error = 0;  // posix_spawn's or pidfd_open's
};

Started start(const SpawnSetup& setup, std::vector<std::string> argv_texts, char* const* envp) {
  auto argv = c_strings(argv_texts);
  Started started;
  started.error = ::posix_spawnp(&started.pid, argv_texts.front().c_str(), setup.actions(),
                                 setup.attr(), argv.data(), envp);
  if (started.error != 0) return started;
  started.pidfd = Fd(detail::pidfd_open(started.pid));
  if (!started.pidfd.valid()) {
    started.error = errno;
    ::kill(started.pid, SIGKILL);
    while (::waitpid(started.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return started;
}

// Waits for the child on a thread of its own so the process table never keeps it.
void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

tenvora::Result<Child> spawn(ChildSpec spec) {
  SpawnSetup setup(spec.new_session);
  setup.output(1, spec.stdout_fd.get());
  setup.output(2, spec.stderr_fd.get());
  setup.close_the_rest();
  std::vector<std::string> argv_texts{spec.program};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  auto env_texts = merged_environment(spec.env);
  auto envp = c_strings(env_texts);
  Started started = start(setup, std::move(argv_texts), envp.data());
  if (started.error != 0) return tenvora::fail(os_error_text(started.error));
  reap_in_background(started.pid);
  return Child(started.pid, std::move(started.pidfd));
}

tenvora::Result<Finished> run_to_completion(const std::string& program,
                                            const std::vector<std::string>& args,
                                            std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return tenvora::fail(std::strerror(errno));
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);

  SpawnSetup setup(false);
  setup.output(1, write_end.get());
  setup.output(2, -1);
  setup.close_the_rest();
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  Started child = start(setup, std::move(argv_texts), environ);
  if (child.error != 0) return tenvora::fail(std::strerror(child.error));
  write_end = Fd();
  const auto give_up = [&](std::string text) -> tenvora::Result<Finished> {
    (void)detail::pidfd_send_signal(child.pidfd.get(), SIGKILL);
    wait_for(child.pid);
    return tenvora::fail(std::move(text));
  };

  // Until the output has ended and the child with it, or the limit.
  Finished finished;
  bool reading = true;
  bool running = true;
  while (reading || running) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return give_up(program + " did not finish within " + std::to_string(limit.count()) + " ms");
    pollfd watched[2] = {{reading ? read_end.get() : -1, POLLIN, 0},
                         {running ? child.pidfd.get() : -1, POLLIN, 0}};
    if (::poll(watched, 2, static_cast<int>(std::min<long long>(left.count(), INT_MAX))) < 0) {
      if (errno == EINTR) continue;
      return give_up(std::strerror(errno));
    }
    if (watched[0].revents != 0) {
      char buffer[4096];
      const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
      if (n > 0)
        finished.output.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR)
        reading = false;
    }
    if (watched[1].revents != 0) running = false;
  }
  const int status = wait_for(child.pid);
  finished.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

}  // namespace platform
