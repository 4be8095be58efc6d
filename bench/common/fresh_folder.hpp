#pragma once

#include <filesystem>
#include <string>

namespace bench {

// A fresh folder under `parent` (nothing when `parent` is empty), removed with everything in it
// at the end.
class FreshFolder {
 public:
  explicit FreshFolder(const std::string& parent);
  ~FreshFolder();
  FreshFolder(const FreshFolder&) = delete;
  FreshFolder& operator=(const FreshFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace bench
