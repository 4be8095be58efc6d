#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote_transport/jobs/session_bridge.hpp"
#include "tenvora_remote_transport/link/timing.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote_transport {

// What following a desktop conversation asks of the local agent server, one call each, so a
// follower can be run against a scripted server.
struct ConversationSidecar {
  template <typename T>
  using Call = std::function<boost::asio::awaitable<tenvora::Result<T>>()>;

  // (conversation id, delivery id, content) → "started" or "steered".
  std::function<boost::asio::awaitable<tenvora::Result<std::string>>(std::string, std::string,
                                                                     std::string)>
      deliver;
  // The latest page of a conversation.
  std::function<boost::asio::awaitable<tenvora::Result<SnapshotPage>>(std::string)> snapshot;
  // The conversation's pending inbox prompt, if any.
  std::function<boost::asio::awaitable<tenvora::Result<std::optional<DesktopPendingInbox>>>(
      std::string)>
      pending;
  // (inbox item id, resolution).
  std::function<boost::asio::awaitable<tenvora::Result<void>>(std::string, std::string)> resolve;
  // The first page of the conversation list.
  Call<ConversationPage> list;
  // The files a finished turn produced; none: nothing is published.
  TaskArtifacts artifacts;
};

// The calls of the real agent server named by the core's configuration, each request within the
// transport's agent-server limit.
ConversationSidecar conversation_sidecar(std::shared_ptr<tenvora_remote::RemoteCore> core,
                                         const TransportTiming& timing, TaskArtifacts artifacts);

}  // namespace tenvora_remote_transport
