/*
 * Loads a route's stored capability on first use and keeps the outcome in `read_`, failure
 * included, so later calls do not ask the keychain again.
 */
#include "tenvora_remote_artifact/publication_capability.hpp"

#include "tenvora_remote/service/remote_core.hpp"

namespace tenvora_remote::artifact {

boost::asio::awaitable<tenvora::Result<std::string_view>> PublicationCapability::token(
    RemoteCore& core) {
  if (!read_) {
    auto loading = core.keychain([secrets = core.secret_store(), route_id = route_id_] {
      return secrets->load_capability(route_id);
    });
    auto loaded = co_await std::move(loading);
    if (!loaded)
      read_.emplace(std::move(loaded).take_error());
    else if (!loaded->has_value())
      read_.emplace(tenvora::fail("Remote capability is unavailable"));
    else
      read_.emplace(std::move(**loaded));
  }
  if (!*read_) co_return tenvora::Error{read_->error(), read_->error_kind()};
  // The view points into `read_`, so it must not outlive this object.
  co_return (*read_)->token.view();
}

}  // namespace tenvora_remote::artifact
