/*
 * Answers a phone's request to open a desktop conversation and, for the latest page, sets up a
 * watcher that follows it. answer_conversation_open reads one page from the agent server, lets
 * conversation_open_answer turn the result into an event, and sends that event before it decides
 * anything else. Only a page that was read, sent and asked for without a cursor leads on to the
 * job table. There the watcher gets an entry under the session and request id, and the entry and
 * the watcher each hold one half of the same job channel.
 */
#include "tenvora_remote_transport/router/conversation_open.hpp"

#include <boost/asio/this_coro.hpp>

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watcher.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/snapshot_event.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

protocol::EventPayload conversation_open_answer(const protocol::ConversationOpen& open,
                                                tenvora::Result<SnapshotPage> page,
                                                std::uint64_t now_ms) {
  if (!page) {
    // Only a conversation the agent server no longer lists is gone; any other failure may pass.
    const bool gone = conversation_is_gone(page);
    // The code is the same for every failure, so the last field alone tells them apart: a read
    // that timed out gives "conversation_not_found" with false.
    return protocol::ConversationUnavailable{open.request_id, open.conversation_id,
                                             "conversation_not_found", gone};
  }
  return snapshot_event(std::move(*page), open.request_id, open.conversation_id, now_ms,
                        open.before_cursor);
}

boost::asio::awaitable<tenvora::Result<void>> answer_conversation_open(
    RouteContext& context, const std::string& session_id, const protocol::ConversationOpen& open,
    TaskArtifacts artifacts) {
  auto reading =
      desktop_conversation_snapshot_page(context.core->config(), open.conversation_id,
                                         open.before_cursor, context.timing.sidecar_request_limit);
  auto page = co_await std::move(reading);
  // Taken before the page is moved into the answer, since a moved-from result must not be asked
  // afterwards.
  const bool shown = static_cast<bool>(page);
  auto answer = conversation_open_answer(open, std::move(page), context.core->now_millis());
  auto sending =
      send_event(*context.core, context.route_id, session_id, std::move(answer), context.own_wake);
  auto sent = co_await std::move(sending);
  // A cursor asks for older messages, which are not followed. After a failed read the result is
  // still that of the send, so a failure the phone was told about counts as handled.
  if (!sent || !shown || !open.before_cursor.empty()) co_return sent;
  // A task or continuation under the same id keeps its place: the page is all the phone gets.
  const LocalTaskKey key{session_id, open.request_id};
  const auto held = job_kind(context.local_tasks, key);
  // An earlier watcher under this key does not stop the open: its entry is replaced below, so
  // opening twice with one request id leaves one entry.
  if (held && *held != JobKind::SnapshotWatcher) co_return sent;

  // Admitted whatever the number of live jobs: following a conversation costs the desktop little.
  auto channel = make_job_channel();
  context.local_tasks.insert_or_assign(
      key, LocalJob{JobKind::SnapshotWatcher, std::move(channel.first)});
  SnapshotWatcher watcher;
  watcher.core = context.core;
  watcher.timing = context.timing;
  watcher.route_id = context.route_id;
  watcher.session_id = session_id;
  watcher.request_id = open.request_id;
  watcher.conversation_id = open.conversation_id;
  watcher.commands = std::move(channel.second);
  watcher.wake = context.job_wake;
  watcher.artifacts = std::move(artifacts);
  const auto executor = co_await boost::asio::this_coro::executor;
  spawn_conversation_snapshot_watcher(executor, std::move(watcher));
  co_return sent;
}

}  // namespace tenvora_remote_transport
