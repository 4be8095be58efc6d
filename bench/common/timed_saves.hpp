#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tenvora_remote/state/file_steps.hpp"

namespace bench {

// Unix time in milliseconds, on the clock the phone's stamps use.
double now_ms();

// The real file steps, with the span of each save of remote.json kept: from making sure its
// folder is there to the sync of the folder after the rename (encoding, writing and both syncs).
class TimedSaves : public tenvora_remote::FileSteps {
 public:
  struct Save {
    double start_ms;
    double end_ms;
  };

  tenvora::Result<void> create_directories(const std::string& dir) override;
  tenvora::Result<void> sync_directory(const std::string& dir) override;
  // The saves that started and ended within the span.
  std::vector<Save> between(double from_ms, double to_ms) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Save> saves_;
};

}  // namespace bench
