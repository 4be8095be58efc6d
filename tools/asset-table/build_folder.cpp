/*
 * Walks a folder tree into a sorted list of keyed paths and loads single files whole into memory.
 */
#include "build_folder.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace asset_gen {

namespace fs = std::filesystem;

std::vector<BuildFile> list_build_files(const fs::path& root) {
  if (!fs::is_directory(root)) throw std::runtime_error(root.string() + " is not a folder");
  std::vector<BuildFile> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    // With root `dist`, `dist/assets/app.js` gets the key `/assets/app.js`.
    files.push_back({std::string("/").append(item.path().lexically_relative(root).generic_string()),
                     item.path()});
  }
  // Directory iteration has no fixed order; sorting makes repeated runs agree and meets
  // table_source's need for sorted entries.
  std::ranges::sort(files, {}, &BuildFile::key);
  return files;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::vector<std::uint8_t> bytes(fs::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Catches a file that shrank after file_size measured it.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return bytes;
}

}  // namespace asset_gen
