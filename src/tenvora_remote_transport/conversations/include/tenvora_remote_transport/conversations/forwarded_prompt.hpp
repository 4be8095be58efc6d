#pragma once

#include <optional>

#include "tenvora_remote_transport/conversations/snapshot_watch_rules.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"

namespace tenvora_remote_transport {

// Whether the prompt shown to the phone still waits on the desktop: the conversation's first
// pending prompt, read now, is that same item. Once it is not (answered or withdrawn at the
// desktop), the phone's copy is forgotten so the next prompt can be shown.
bool still_pending(const ForwardedPrompt& shown, const std::optional<DesktopPendingInbox>& first);

}  // namespace tenvora_remote_transport
