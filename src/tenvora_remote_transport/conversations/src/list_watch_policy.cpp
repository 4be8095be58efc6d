/*
 * Chooses each step of a list watch from its standing and the phone's presence, and holds back a
 * page equal to the last one recorded.
 */
#include "tenvora_remote_transport/conversations/list_watch_policy.hpp"

namespace tenvora_remote_transport {

ListWatchPolicy::Step ListWatchPolicy::next(ListWatchStanding standing,
                                            RouteAbsence::Verdict phone) {
  if (standing != ListWatchStanding::Own || phone == RouteAbsence::Verdict::Gone) return Step::End;
  return phone == RouteAbsence::Verdict::Away ? Step::Skip : Step::Read;
}

std::optional<ConversationPage> ListWatchPolicy::push_for(
    const tenvora::Result<ConversationPage>& read) const {
  if (!read) return std::nullopt;
  if (last_pushed_ && *last_pushed_ == read.value()) return std::nullopt;
  return read.value();
}

// Kept apart from push_for, so a page not recorded here is offered again at the next read.
void ListWatchPolicy::pushed(ConversationPage page) {
  last_pushed_ = std::move(page);
}

}  // namespace tenvora_remote_transport
