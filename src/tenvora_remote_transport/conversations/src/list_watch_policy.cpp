#include "tenvora_remote_transport/conversations/list_watch_policy.hpp"

namespace tenvora_remote_transport {

bool ListWatchPolicy::goes_on(ListWatchStanding standing, bool connected) {
  return standing == ListWatchStanding::Own && connected;
}

std::optional<ConversationPage> ListWatchPolicy::push_for(
    const tenvora::Result<ConversationPage>& read) const {
  if (!read) return std::nullopt;
  if (last_pushed_ && *last_pushed_ == read.value()) return std::nullopt;
  return read.value();
}

void ListWatchPolicy::pushed(ConversationPage page) {
  last_pushed_ = std::move(page);
}

}  // namespace tenvora_remote_transport
