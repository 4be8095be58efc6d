#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <tenvora/result.hpp>

namespace fw {

// The panel reads the menu-bar icon from a file for as long as the item shows. It lives in one
// folder per application in the user's runtime folder (the cache folder when there is none),
// under a fixed name, so every start reuses what the one before left and nothing piles up,
// whether the run ended normally or was killed.
std::filesystem::path tray_icon_folder(std::string_view identifier);

// Puts `png` at folder/<name>.png and answers that path. The folder is made owner-only when
// missing; a file already holding these bytes is left alone, any other is replaced at once (a
// reader sees the old icon or the new one, never a part); an interrupted write leaves nothing
// that the next start does not remove.
tenvora::Result<std::filesystem::path> store_tray_icon(const std::filesystem::path& folder,
                                                       std::string_view name,
                                                       std::span<const std::uint8_t> png);

}  // namespace fw
