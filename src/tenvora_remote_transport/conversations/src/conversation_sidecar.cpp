/*
 * Binds the desktop conversation calls to one core and one time limit, and bundles them as
 * functions the conversation jobs can call without knowing either. Each function holds its own
 * shared pointer to the core, which keeps the core alive as long as the bundle or a copy of it
 * exists.
 */
#include "tenvora_remote_transport/conversations/conversation_sidecar.hpp"

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/sidecar/conversation_delivery.hpp"
#include "tenvora_remote_transport/sidecar/conversation_list_page.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"

namespace tenvora_remote_transport {

ConversationSidecar conversation_sidecar(std::shared_ptr<tenvora_remote::RemoteCore> core,
                                         const TransportTiming& timing, TaskArtifacts artifacts) {
  // The configuration is read at each call: it is the core's, which outlives every job.
  const auto limit = timing.sidecar_request_limit;
  ConversationSidecar sidecar;
  // The limit was copied when the bundle was made, so unlike the configuration it stays the same
  // for the bundle's whole life.
  sidecar.deliver = [core, limit](std::string conversation_id, std::string delivery_id,
                                  std::string content) {
    return desktop_conversation_deliver(core->config(), std::move(conversation_id),
                                        std::move(delivery_id), std::move(content), limit);
  };
  sidecar.snapshot = [core, limit](std::string conversation_id) {
    return desktop_conversation_snapshot_page(core->config(), std::move(conversation_id),
                                              std::string(), limit);
  };
  sidecar.pending = [core, limit](std::string conversation_id) {
    return desktop_pending_inbox(core->config(), std::move(conversation_id), limit);
  };
  sidecar.resolve = [core, limit](std::string item_id, std::string resolution) {
    return desktop_resolve_inbox(core->config(), std::move(item_id), std::move(resolution), limit);
  };
  sidecar.list = [core, limit]() {
    return desktop_conversation_list_page(core->config(), std::string(), limit);
  };
  // May be empty, in which case no files are published; callers test it before calling.
  sidecar.artifacts = std::move(artifacts);
  return sidecar;
}

}  // namespace tenvora_remote_transport
