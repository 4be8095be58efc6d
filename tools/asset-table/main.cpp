// Turns the page build folder into the compiled-in asset table.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "brotli_encode.hpp"
#include "build_folder.hpp"
#include "output_file.hpp"
#include "script_hash.hpp"
#include "table_source.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tenvora_asset_gen <page build folder> <output folder>\n");
    return 2;
  }
  try {
    const fs::path build = argv[1];
    // The blob path goes into the generated source, so it is made absolute to hold from whatever
    // directory that is compiled in.
    const fs::path output = fs::absolute(argv[2]);
    fs::create_directories(output);

    std::string blob;
    std::vector<asset_gen::StoredEntry> entries;
    std::vector<std::string> script_hashes;
    // No output file is written until every input is compressed, so a failure in this loop leaves
    // earlier results as they were.
    for (const auto& file : asset_gen::list_build_files(build)) {
      const auto plain = asset_gen::read_file(file.path);
      const auto stream = asset_gen::brotli_compress(plain);
      // blob.size() must be read before the append: streams of 100 and 40 bytes get offsets 0 and
      // 100.
      entries.push_back({file.key, blob.size(), stream.size()});
      blob.append(stream.begin(), stream.end());
      // Hashes the plain bytes, since a browser checks a script after decoding it.
      if (asset_gen::is_script(file.key)) script_hashes.push_back(asset_gen::script_hash(plain));
    }

    const fs::path blob_path = output / "assets.bin";
    asset_gen::write_if_changed(blob_path, blob);
    asset_gen::write_if_changed(output / "asset_table.hpp", asset_gen::table_header());
    asset_gen::write_if_changed(
        output / "asset_table.cpp",
        asset_gen::table_source(entries, script_hashes, blob_path, blob.size()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tenvora_asset_gen: %s\n", error.what());
    return 1;
  }
  return 0;
}
