/*
 * Helpers with which tests watch programs from outside: files are read and written whole, scripts
 * are made ready to run, and a process can be asked whether it still exists. A typical test writes
 * a script that records its arguments, then polls the record with eventually and lines_of.
 * EnvOverride changes the environment of the whole process for the length of a scope.
 */
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <vector>
#include "../support/eventually.hpp"
#include "../support/temp_dir.hpp"

namespace test_support {

// A file that cannot be opened reads as empty text, so a test may poll a record before the program
// has created it.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// An executable shell script.
inline void write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  // This replaces the whole mode with read, write and execute for the owner; without the execute
  // bit the script could not be started by its path.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A newline at the end of the file adds no empty last line, so the size is the number of lines
// written.
inline std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using test_support::eventually;

// Gone once killed and reaped.
inline bool process_gone(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process exists. A killed child that has
  // not been waited for still exists here, and EPERM would mean a live process of another user, so
  // only ESRCH counts as gone.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Saves an environment variable and puts it back.
class EnvOverride {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object, as a string literal
  // does. The old value is copied before setenv, which may invalidate what getenv returned. A
  // variable that was unset before is unset again at the end.
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace test_support
