#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include <framework/async/watch.hpp>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote/service/remote_service_options.hpp"

namespace tenvora_remote {

// Shared with a start-up attempt still running on the keychain's threads, which may outlive
// the call that started it.
struct ServiceRunning {
  mutable std::mutex mutex;
  std::shared_ptr<RemoteCore> core;
  std::optional<tenvora::Error> error;
  bool refused_while_starting = false;  // a command was answered "Remote access is starting"
};

struct ServiceStartup {
  std::filesystem::path path;
  SidecarConfig config;
  RemoteServiceOptions options;  // with the secret store every attempt uses
  RemoteCoreLinks links;
  std::optional<tenvora::Result<std::shared_ptr<RelayClient>>> http;

  std::mutex mutex;  // taken before ServiceRunning's
  bool under_way = false;
  std::uint64_t ended = 0;  // attempts that have ended
  fw::WatchSender<std::uint64_t> ended_tx;
  fw::WatchReceiver<std::uint64_t> ended_rx;
};

namespace service_parts {

std::shared_ptr<SecretStore> secrets_of(const RemoteServiceOptions& options);
// The core's links; a service built without the application's pool gets one of its own.
RemoteCoreLinks links_of(const RemoteServiceOptions& options);
tenvora::Result<std::shared_ptr<RelayClient>> http_of(const RemoteServiceOptions& options);

}  // namespace service_parts

}  // namespace tenvora_remote
