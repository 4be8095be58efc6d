#pragma once

#include <sys/stat.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tenvora/result.hpp>

namespace vyx_stt {

// The size of a model file that is not the expected one.
std::string incomplete_model_text(std::uint64_t size, std::uint64_t expected);

// Checks the file's exact size, then its SHA-256 in 131,072-byte reads. `hashed`, when given,
// receives the metadata of the file that was read.
tenvora::Result<void> verify_model_file(const std::filesystem::path& path,
                                        std::uint64_t expected_size,
                                        std::string_view expected_sha256,
                                        struct stat* hashed = nullptr);

// The lower-case hexadecimal SHA-256 of everything readable from `fd`.
tenvora::Result<std::string> sha256_of(int fd);

}  // namespace vyx_stt
