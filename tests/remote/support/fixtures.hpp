#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

namespace remote_test {

// A fresh, private directory removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);
// The names in a directory, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);
unsigned mode_of(const std::filesystem::path& path);

// Fixed keys, so fixtures can name them: bytes 1..32 and 33..64.
tenvora_remote::IdentityMaterial fixed_identity();
// A phone key from a fixed seed byte; its public key text and key id.
struct PhoneKey {
  std::string public_key;
  std::string key_id;
};
PhoneKey phone_key(std::uint8_t seed_byte);

// A route id from a fixed byte: canonical base64url of 32 such bytes.
std::string route_of(std::uint8_t byte);

// A just-paired device of `identity` on `route` for the phone of `seed_byte`.
tenvora_remote::PersistedDevice paired_device(const tenvora_remote::IdentityMaterial& identity,
                                              const std::string& route, std::uint8_t seed_byte);
// A state of the fixed identity with, for each byte, a paired route (`route_of(byte)`, the phone
// of that seed) and one open task on it ("task-<byte>", sessions "s" and "l").
tenvora_remote::PersistedRemoteState paired_state(std::initializer_list<std::uint8_t> bytes);

std::filesystem::path fixture_path(const std::string& name);

}  // namespace remote_test
