/*
 * Ties a uniquely named folder to an object's lifetime, with an empty path when no parent is
 * given.
 */
#include "common/fresh_folder.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace bench {

FreshFolder::FreshFolder(const std::string& parent) {
  if (parent.empty()) return;
  std::string pattern = parent + "/tenvora-bench-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("could not make a folder in " + parent);
  path_ = pattern;
}

FreshFolder::~FreshFolder() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace bench
