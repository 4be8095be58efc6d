#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "framework/async/spawn.hpp"
#include "tenvora_remote_transport/conversations/list_watch_registry.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote_transport {

// Everything one list watcher holds for its life.
struct ListWatcher {
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  std::shared_ptr<ConversationListWatchers> registry;
  TransportTiming timing;
  ListWatchKey key;
  std::string request_id;  // the first-page request it follows, and the id of its pushes
  RouteWake wake;          // of the route, not of one worker: the watcher outlives the event
};

// Every period, reads the first page again and pushes "conversation.list.snapshot" when it
// changed (a push that could not be queued is tried again at the next period); ends once a newer
// request replaced it (the same request id asked again included) or the phone is not connected,
// and then removes its own entry (never a newer one). `watch` is its registration.
boost::asio::awaitable<void> list_watcher_task(ListWatcher watcher, ListWatch watch);

// Records the watcher's request as its key's newest, then starts it on a strand of its own; with
// the registry's lock broken nothing starts (the handle counts as ended).
fw::JoinHandle spawn_conversation_list_watcher(const boost::asio::any_io_executor& executor,
                                               ListWatcher watcher);

}  // namespace tenvora_remote_transport
