/*
 * Keeps secrets in one JSON object on disk and holds no copy in memory, so each operation starts
 * by loading the file. Changes load, modify and store the whole object under the mutex, so threads
 * sharing this object cannot lose each other's updates.
 */
#include "support/file_secret_store.hpp"

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

namespace transport_e2e {

namespace json = boost::json;
using tenvora_remote::SecretText;

namespace {

tenvora::Result<json::object> load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened counts as an empty keychain, which lets the first write create
  // it. One that opens but does not parse is an error, so a write never replaces it with a single
  // item.
  if (!in) return json::object();
  std::stringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  auto value = json::parse(text.str(), ec);
  if (ec || !value.is_object()) return tenvora::fail("the keychain file does not load");
  return value.as_object();
}

tenvora::Result<void> store(const std::filesystem::path& path, const json::object& items) {
  const auto temporary = path.string() + ".new";
  {
    // The inner scope closes the stream before the rename. The flush brings buffered write errors
    // to light while the old file is still in place.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << json::serialize(items);
    if (!out.flush()) return tenvora::fail("the keychain file cannot be written");
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) return tenvora::fail("the keychain file cannot be written");
  return {};
}

}  // namespace

tenvora::Result<std::optional<SecretText>> FileSecretStore::read(std::string_view account) {
  std::lock_guard lock(mutex_);
  auto items = load(path_);
  if (!items) return std::move(items).take_error();
  const auto* item = items->if_contains(account);
  // A missing account and a non-string item both read as "no secret", not as a failure.
  if (item == nullptr || !item->is_string()) return std::optional<SecretText>();
  return std::optional<SecretText>(SecretText(std::string(item->as_string())));
}

tenvora::Result<void> FileSecretStore::write(std::string_view account, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  auto items = load(path_);
  if (!items) return std::move(items).take_error();
  (*items)[account] = bytes;
  return store(path_, *items);
}

tenvora::Result<void> FileSecretStore::erase(std::string_view account) {
  std::lock_guard lock(mutex_);
  auto items = load(path_);
  if (!items) return std::move(items).take_error();
  // Erasing an absent account succeeds and still rewrites the file.
  items->erase(account);
  return store(path_, *items);
}

}  // namespace transport_e2e
