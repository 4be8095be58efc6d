// Keychain items as the Secret Service hands them back: anything may have written them. Every
// input is read both as the identity item and as a route's capability item.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"

namespace {

using namespace tenvora_remote;

// Used for both storing and loading, so read_capability looks under the account it has just
// filled.
constexpr std::string_view kRoute = "BwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwcHBwc";

void read_identity(const std::string& item) {
  MemorySecretStore store;
  // Stores the text directly, without save_identity, so the load meets items that no save has
  // written.
  store.put_raw(std::string(kIdentityAccount), item);
  auto loaded = store.load_identity();
  if (!loaded) {
    FUZZ_CHECK(loaded.error() == "protected Remote storage is invalid" ||
                   loaded.error() == "protected Remote identity is invalid",
               loaded.error());
    return;
  }
  // An item was stored, so a load that succeeds must return a value. Reporting it as absent would
  // hide a damaged item.
  FUZZ_CHECK(loaded->has_value(), item);
  const IdentityMaterial& identity = **loaded;
  // Saved again, it is the compact two-key text, and it reads back to the same secrets.
  MemorySecretStore again;
  // A second, empty store ensures that the text read back comes from this save and not from the
  // raw item.
  FUZZ_CHECK(again.save_identity(identity).ok(), item);
  const std::string written = again.raw(std::string(kIdentityAccount)).value();
  const std::string expected = R"({"exchange_secret":")" + b64_encode(identity.exchange_secret) +
                               R"(","identity_seed":")" + b64_encode(identity.identity_seed) +
                               R"("})";
  // The fixed text takes 41 characters, and each 32-byte secret takes 43 in unpadded base64: 41 +
  // 2 * 43 = 127.
  FUZZ_CHECK(written.size() == 127 && written == expected, written);
  auto reread = again.load_identity();
  FUZZ_CHECK(reread.ok() && reread->has_value() &&
                 (*reread)->identity_seed == identity.identity_seed &&
                 (*reread)->exchange_secret == identity.exchange_secret,
             written);
}

void read_capability(const std::string& item) {
  MemorySecretStore store;
  store.put_raw(capability_account(kRoute), item);
  auto loaded = store.load_capability(kRoute);
  if (!loaded) {
    FUZZ_CHECK(loaded.error() == "protected Remote storage is invalid" ||
                   loaded.error() == "protected Remote capability is invalid",
               loaded.error());
    return;
  }
  FUZZ_CHECK(loaded->has_value(), item);
  const std::string token = (*loaded)->token.str();
  MemorySecretStore again;
  FUZZ_CHECK(again.save_capability(kRoute, CapabilitySecret{SecretText(token)}).ok(), token);
  auto reread = again.load_capability(kRoute);
  // Only the token has to survive, so the stored item may be laid out differently from what a save
  // writes. The fallback text lets the failure message be built even when no item was saved.
  FUZZ_CHECK(reread.ok() && reread->has_value() && (*reread)->token.str() == token,
             again.raw(capability_account(kRoute)).value_or("(no item)"));
}

}  // namespace

// There is no minimum size, so an empty input is tried as an empty item. Each reader makes its own
// stores, and neither affects the other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string item(reinterpret_cast<const char*>(data), size);
  read_identity(item);
  read_capability(item);
  return 0;
}
