/*
 * Supplies the tests with temporary directories, small file helpers and ready-made identities,
 * devices and states. The keys are derived from fixed bytes and the times are constants, so equal
 * calls give equal data and encoded states can be compared with stored files. The larger builders
 * rest on the smaller ones: paired_state uses paired_device, which uses phone_key.
 */
#include "fixtures.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <tenvora/build_paths.hpp>
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/identifiers.hpp"

namespace remote_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so it needs a mutable buffer of its own.
  std::string pattern = (fs::temp_directory_path() / "tenvora-remote-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Binary mode keeps the bytes exact for golden comparisons. A file that cannot be opened reads as
// empty text.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, so the file can be
  // read right after.
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so sorting is what lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const fs::path& path) {
  // Zeroed first, so a path that stat cannot read reports mode 0.
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

tenvora_remote::IdentityMaterial fixed_identity() {
  std::array<std::uint8_t, 32> seed{}, exchange{};
  for (int i = 0; i < 32; ++i) {
    seed[i] = static_cast<std::uint8_t>(i + 1);
    exchange[i] = static_cast<std::uint8_t>(i + 33);
  }
  return tenvora_remote::IdentityMaterial(seed, exchange);
}

PhoneKey phone_key(std::uint8_t seed_byte) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(seed_byte);
  const tenvora_remote::crypto::Secret<32> seed(bytes);
  const auto public_key = tenvora_remote::crypto::ed25519_public(seed);
  // The key id is computed from the raw public key, not from its base64url text.
  return {tenvora_remote::b64_encode(public_key), tenvora_remote::device_id(public_key)};
}

std::string route_of(std::uint8_t byte) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(byte);
  return tenvora_remote::b64_encode(bytes);
}

tenvora_remote::PersistedDevice paired_device(const tenvora_remote::IdentityMaterial& identity,
                                              const std::string& route, std::uint8_t seed_byte) {
  const PhoneKey phone = phone_key(seed_byte);
  // Fields not set here keep the defaults of a new record, so tests add only what they need.
  tenvora_remote::PersistedDevice device;
  device.route_id = route;
  device.name = "Mobile device";
  device.platform = "unknown";
  device.app_version = "0";
  device.paired_at_ms = 1765380000000;
  device.peer_identity_public_key = phone.public_key;
  device.peer_key_id = phone.key_id;
  // Derived from the desktop's identity, unlike peer_key_id, which belongs to the phone.
  device.local_capability_key_id = tenvora_remote::device_id(identity.identity_public());
  return device;
}

tenvora_remote::PersistedRemoteState paired_state(std::initializer_list<std::uint8_t> bytes) {
  auto state = tenvora_remote::PersistedRemoteState::fresh(fixed_identity());
  for (std::uint8_t byte : bytes) {
    // The identity must match the one the state was made from, since the device's capability key
    // id depends on it. The byte serves as both route and seed: 7 gives route_of(7), the phone of
    // seed 7 and "task-7".
    state.devices.push_back(paired_device(fixed_identity(), route_of(byte), byte));
    tenvora_remote::PersistedRemoteTask task;
    task.route_id = route_of(byte);
    task.task_id = "task-" + std::to_string(byte);
    task.remote_session_id = "s";
    task.local_session_id = "l";
    state.tasks.push_back(std::move(task));
  }
  return state;
}

fs::path fixture_path(const std::string& name) {
  return fs::path(build_paths::remote_fixtures()) / name;
}

}  // namespace remote_test
