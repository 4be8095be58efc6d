#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <tenvora/result.hpp>

namespace fw::updater {

// The folders an install makes beside the application folder "<name>": the release being
// unpacked (".<name>.update-<16 hex>"), and after the swap the previous version
// (".<name>.previous-<16 hex>"), kept so that a new version that does not start can be put back.
enum class Leftover { Unpacked, Previous };

std::string leftover_name(Leftover kind, std::string_view app_name, std::string_view random_hex);

// Whether `name` is one of those folders' names for the application folder `app_name`.
bool is_leftover_name(std::string_view name, std::string_view app_name);

// Removes every such folder beside `app_folder`: a release a crash kept from its swap, and the
// previous version, once the new one has started. Beside a folder that is not the
// application's own (own_folder.hpp) nothing is removed. Answers how many went.
tenvora::Result<std::size_t> sweep_leftovers(const std::filesystem::path& app_folder);

}  // namespace fw::updater
