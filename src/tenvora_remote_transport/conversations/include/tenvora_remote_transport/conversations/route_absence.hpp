#pragma once

#include <chrono>
#include <optional>

namespace tenvora_remote_transport {

// Whether the phone is still there for a follower. The desktop making its own connection to the
// relay again marks the phone away for a moment: the phone still shows what it followed, and is
// owed its updates, so the follower outlives that (for `limit` at most). The phone itself going
// away (its presence or its own word) ends the following at once.
class RouteAbsence {
 public:
  enum class Verdict { Present, Away, Gone };

  Verdict judge(bool connected, bool relinking, std::chrono::system_clock::time_point now,
                std::chrono::milliseconds limit) {
    if (connected) {
      since_.reset();
      return Verdict::Present;
    }
    if (!relinking) return Verdict::Gone;
    if (!since_) since_ = now;
    return now - *since_ >= limit ? Verdict::Gone : Verdict::Away;
  }

 private:
  std::optional<std::chrono::system_clock::time_point> since_;
};

}  // namespace tenvora_remote_transport
