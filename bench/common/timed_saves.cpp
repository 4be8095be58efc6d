#include "common/timed_saves.hpp"

#include <chrono>

namespace bench {

namespace {

// Saves run on the blocking pool; each one stays on its thread from start to end.
double& started() {
  thread_local double at = 0;
  return at;
}

}  // namespace

double now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

tenvora::Result<void> TimedSaves::create_directories(const std::string& dir) {
  started() = now_ms();
  return FileSteps::create_directories(dir);
}

tenvora::Result<void> TimedSaves::sync_directory(const std::string& dir) {
  auto done = FileSteps::sync_directory(dir);
  const Save save{started(), now_ms()};
  std::lock_guard lock(mutex_);
  saves_.push_back(save);
  return done;
}

std::vector<TimedSaves::Save> TimedSaves::between(double from_ms, double to_ms) const {
  std::lock_guard lock(mutex_);
  std::vector<Save> out;
  for (const auto& s : saves_)
    if (s.start_ms >= from_ms && s.end_ms <= to_ms) out.push_back(s);
  return out;
}

}  // namespace bench
