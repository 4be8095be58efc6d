/*
 * Answers the phone's request for a page of conversations: the page is read from the desktop,
 * turned into a snapshot or failure event, and sent on the route. A request without a cursor also
 * starts a watcher for its session, but only after the answer was sent.
 */
#include "tenvora_remote_transport/router/conversation_list_request.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/conversations/conversation_list_watcher.hpp"
#include "tenvora_remote_transport/jobs/job_executor.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/sidecar/conversation_list_page.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

protocol::EventPayload conversation_list_answer(const protocol::ConversationListRequest& request,
                                                const tenvora::Result<ConversationPage>& page,
                                                std::uint64_t now_ms) {
  // A failed read still yields an event carrying the request's id, so the caller has something to
  // send either way.
  if (!page)
    return protocol::ConversationListFailed{request.request_id, kConversationListUnavailable};
  return protocol::ConversationListSnapshot{request.request_id, now_ms,
                                            page->items_json,   page->has_more,
                                            page->older_cursor, request.before_cursor};
}

// The result is that of the send alone: a page that could not be read is reported to the phone,
// not returned as an error.
boost::asio::awaitable<tenvora::Result<void>> answer_conversation_list_request(
    RouteContext& context, const std::string& session_id,
    const protocol::ConversationListRequest& request) {
  auto reading = desktop_conversation_list_page(context.core->config(), request.before_cursor,
                                                context.timing.sidecar_request_limit);
  const auto page = co_await std::move(reading);
  auto answer = conversation_list_answer(request, page, context.core->now_millis());
  auto sending =
      send_event(*context.core, context.route_id, session_id, std::move(answer), context.own_wake);
  auto sent = co_await std::move(sending);
  // With `before_cursor` "c1", say, the work ends here even after a successful send; a failed send
  // returns its error and starts no watcher.
  if (!sent || !request.before_cursor.empty()) co_return sent;

  const auto executor = co_await boost::asio::this_coro::executor;
  // Keyed by route and session, not by request.
  ListWatcher watcher{context.core,       conversation_list_watchers(),
                      context.timing,     ListWatchKey{context.route_id, session_id},
                      request.request_id, context.job_wake};
  (void)spawn_conversation_list_watcher(runtime_of(executor), std::move(watcher));
  co_return sent;
}

}  // namespace tenvora_remote_transport
