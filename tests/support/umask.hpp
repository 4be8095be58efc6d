#pragma once

#include <sys/stat.h>

namespace test_support {

// A file-mode mask for one test, put back afterwards; an empty mask shows the mode a file or
// folder is created with.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// The permission bits of a file or folder.
inline unsigned permissions_of(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace test_support
