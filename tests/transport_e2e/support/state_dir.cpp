/*
 * Makes a uniquely named directory and removes it with its contents on destruction. mkdtemp fills
 * in the X's in place, and `path_` is set only if it succeeded, so a failure leaves nothing to
 * remove.
 */
#include "support/state_dir.hpp"

#include <stdlib.h>

#include <string>

namespace transport_e2e {

StateDir::StateDir() {
  const std::filesystem::path memory = "/dev/shm";
  const auto base =
      std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
  std::string pattern = (base / "tenvora-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

StateDir::~StateDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace transport_e2e
