/*
 * Keeps a phone session's conversation list up to date by reading the desktop's list once per
 * period and pushing a page when the policy finds one to push. Spawning records the watch in the
 * registry first. The task then loops: sleep, check that its watch still stands and the phone is
 * there, read, push. One page at most waits in the window, and the registry entry is released when
 * the task's frame goes.
 */
#include "tenvora_remote_transport/conversations/conversation_list_watcher.hpp"

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/conversations/list_watch_policy.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/own_frames.hpp"
#include "tenvora_remote_transport/sidecar/conversation_list_page.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

// Named, not anonymous: the coroutine frames of this file's public functions hold its types.
namespace list_watching {

// However the watcher ends, cancelled with the runtime included, its own entry goes with it.
class ReleaseOnEnd {
 public:
  // Keeps references only, so both objects must outlive it. In list_watcher_task they are
  // coroutine parameters, which are destroyed after the locals.
  ReleaseOnEnd(const ListWatcher& watcher, const ListWatch& watch)
      : watcher_(watcher), watch_(watch) {}
  ReleaseOnEnd(const ReleaseOnEnd&) = delete;
  ReleaseOnEnd& operator=(const ReleaseOnEnd&) = delete;
  ~ReleaseOnEnd() { watcher_.registry->release(watcher_.key, watch_); }

 private:
  const ListWatcher& watcher_;
  const ListWatch& watch_;
};

// Gives the number of the queued event, which the caller needs to follow the page through the
// window. The page's content is copied, so the caller can still record the same page as pushed.
boost::asio::awaitable<tenvora::Result<std::uint64_t>> push_page(const ListWatcher& watcher,
                                                                 const ConversationPage& page) {
  protocol::ConversationListSnapshot snapshot{watcher.request_id, watcher.core->now_millis(),
                                              page.items_json,    page.has_more,
                                              page.older_cursor,  std::string()};
  EventPayload payload(std::move(snapshot));
  auto sending = send_numbered_event(*watcher.core, watcher.key.route_id, watcher.key.session_id,
                                     std::move(payload), watcher.wake);
  auto sent = co_await std::move(sending);
  co_return sent;
}

}  // namespace list_watching

boost::asio::awaitable<void> list_watcher_task(ListWatcher watcher, ListWatch watch) {
  using namespace list_watching;
  // Declared before the other locals, so it is destroyed after them and the entry is released
  // last.
  const ReleaseOnEnd release(watcher, watch);
  ListWatchPolicy policy;
  OwnFrames page_in_window{1};
  RouteAbsence absence;
  for (;;) {
    // Sleeping comes first, so the first read is one period after the start, and each `continue`
    // below waits a full period before it tries again.
    auto sleeping = watcher.timing.clock->sleep_for(watcher.timing.list_watch_period);
    co_await std::move(sleeping);
    const auto standing = watcher.registry->standing(watcher.key, watch);
    // `absence` lives across cycles, because how long the phone has been away can only be judged
    // from several looks.
    const auto phone =
        absence.judge(watcher.core->is_connected(watcher.key.route_id), watcher.wake.relinking(),
                      watcher.timing.clock->now(), watcher.timing.follow_away_limit);
    const auto step = ListWatchPolicy::next(standing, phone);
    if (step == ListWatchPolicy::Step::End) co_return;
    // Skips before the read, so the desktop is not asked for a list in this cycle.
    if (step == ListWatchPolicy::Step::Skip) continue;

    auto reading = desktop_conversation_list_page(watcher.core->config(), std::string(),
                                                  watcher.timing.sidecar_request_limit);
    const auto read = co_await std::move(reading);
    // The policy sees each read result, failed ones included, even when the window turns out to be
    // full.
    auto push = policy.push_for(read);
    // The last page still waits in the window: this one goes once it has left, as it is then.
    if (!push || page_in_window.full(*watcher.core, watcher.key.route_id)) continue;
    auto pushing = push_page(watcher, *push);
    const auto sent = co_await std::move(pushing);
    // A failed send reaches neither call below: the window stays free and the policy does not take
    // the page as pushed.
    if (!sent) continue;
    page_in_window.queued(*sent);
    policy.pushed(std::move(*push));
  }
}

fw::JoinHandle spawn_conversation_list_watcher(const boost::asio::any_io_executor& executor,
                                               ListWatcher watcher) {
  // Recording needs the key and request id, so it comes before the watcher is moved into the task.
  // Without a watch no task is started and the handle is empty.
  auto watch = watcher.registry->record(watcher.key, watcher.request_id);
  if (!watch) return {};
  auto body = list_watcher_task(std::move(watcher), std::move(*watch));
  return fw::spawn(executor, std::move(body), "conversation list watcher");
}

}  // namespace tenvora_remote_transport
