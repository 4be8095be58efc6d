#pragma once

#include <optional>

#include "tenvora/result.hpp"
#include "tenvora_remote_transport/conversations/list_watch_registry.hpp"
#include "tenvora_remote_transport/conversations/route_absence.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"

namespace tenvora_remote_transport {

// The decisions of a conversation list watcher, one cycle at a time, without sockets or clock.
class ListWatchPolicy {
 public:
  // Before a read: a watcher goes on only while its request is the newest of its key; while the
  // phone is away it skips its reads, and it ends once the phone is gone.
  enum class Step { Read, Skip, End };
  static Step next(ListWatchStanding standing, RouteAbsence::Verdict phone);

  // After a read: the page to push; none when the read failed (the agent server may answer
  // again later) or when the page equals the last one pushed. The first page read is always
  // pushed.
  std::optional<ConversationPage> push_for(const tenvora::Result<ConversationPage>& read) const;

  // After a push was queued: the page becomes the last one pushed. A push that failed is not
  // remembered, so the same page is pushed again at the next cycle.
  void pushed(ConversationPage page);

  const std::optional<ConversationPage>& last_pushed() const { return last_pushed_; }

 private:
  std::optional<ConversationPage> last_pushed_;
};

}  // namespace tenvora_remote_transport
