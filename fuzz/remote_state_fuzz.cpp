// remote.json as start-up finds it on disk: read, then validated against the keychain.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "support/protocol_errors.hpp"
#include "support/remote_peers.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/state/state_codec.hpp"
#include "tenvora_remote/state/validation.hpp"

namespace {

using namespace tenvora_remote;

const fuzz::ErrorCatalog& validation_errors() {
  static const fuzz::ErrorCatalog catalog{
      {"Remote identity does not match protected storage", "invalid Remote route",
       "invalid Remote identity", "invalid Remote key ID", "invalid Remote capability ID",
       "Remote key fingerprint mismatch", "invalid Remote device metadata",
       "invalid Remote exchange key", "invalid Remote metadata hash",
       "invalid Remote sequence state", "invalid Remote pending window",
       "invalid Remote pending frame", "invalid Remote pending sequence tail",
       "invalid Remote task state", "invalid Remote approval state",
       "invalid Remote interaction state", "duplicate Remote route",
       "Remote capability is unavailable", "duplicate Remote task"},
      {}};
  return catalog;
}

// A pending frame's own decoder error passes through unchanged.
bool known_validation_error(std::string_view text) {
  return validation_errors().knows(text) || fuzz::relay_frame_errors().knows(text);
}

void check_validation(const PersistedRemoteState& state) {
  static const IdentityMaterial identity = fuzz::desktop_identity();
  // Every route has its capability, so validation goes on to the tasks.
  MemorySecretStore secrets;
  std::set<std::string> routes;
  for (const auto& device : state.devices) {
    routes.insert(device.route_id);
    secrets.put_raw(capability_account(device.route_id), R"({"token":"capability"})");
  }
  auto whole = validate_loaded_state(state, identity, secrets);
  if (!whole) FUZZ_CHECK(known_validation_error(whole.error()), whole.error());
  // Each record's own checks, whatever the identity fields of the file say.
  for (const auto& device : state.devices) {
    auto ok = validate_persisted_device(device, identity);
    if (!ok) FUZZ_CHECK(known_validation_error(ok.error()), ok.error());
  }
  for (const auto& task : state.tasks) {
    auto ok = validate_persisted_task(task, routes);
    if (!ok) FUZZ_CHECK(known_validation_error(ok.error()), ok.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_state(text);
  if (!decoded) {
    const std::string& error = decoded.error();
    FUZZ_CHECK(error.starts_with("Remote state is invalid: ") ||
                   error.starts_with("unsupported Remote state version "),
               error);
    return 0;
  }
  if (!decoded->has_value()) return 0;  // no usable version: start-up begins afresh
  const PersistedRemoteState& state = **decoded;
  // What the store writes it reads back as the same state, and writing that again gives the
  // same text.
  const std::string written = encode_state(state);
  auto reread = decode_state(written);
  FUZZ_CHECK(reread.ok() && reread->has_value() && **reread == state,
             reread.ok() ? written : reread.error());
  FUZZ_CHECK(encode_state(**reread) == written, written);
  check_validation(state);
  return 0;
}
