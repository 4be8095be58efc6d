#include "output_file.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace asset_gen {

namespace fs = std::filesystem;

void write_if_changed(const fs::path& path, std::string_view content) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string current((std::istreambuf_iterator<char>(in)), {});
      if (current == content) return;
    }
  }
  // Written beside and renamed, so an interrupted run never leaves half a file behind.
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

}  // namespace asset_gen
