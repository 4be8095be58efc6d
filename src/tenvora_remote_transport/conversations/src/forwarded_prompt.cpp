/*
 * Tells whether a shown prompt still heads the inbox, by kind and id; an empty inbox means no.
 */
#include "tenvora_remote_transport/conversations/forwarded_prompt.hpp"

namespace tenvora_remote_transport {

bool still_pending(const ForwardedPrompt& shown, const std::optional<DesktopPendingInbox>& first) {
  return first && first->value.index() == shown.prompt.value.index() &&
         first->id() == shown.prompt.id();
}

}  // namespace tenvora_remote_transport
