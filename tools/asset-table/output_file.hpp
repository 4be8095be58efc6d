#pragma once

#include <filesystem>
#include <string_view>

namespace asset_gen {

// Leaves an unchanged file untouched so that the build does not recompile what depends on it.
void write_if_changed(const std::filesystem::path& path, std::string_view content);

}  // namespace asset_gen
