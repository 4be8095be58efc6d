/*
 * Packs one page of conversation history and the identifiers of the request behind it into a
 * single snapshot event. The page and the strings are taken by value and moved on, so a caller
 * that passes temporaries or moves its arguments avoids copying the items JSON.
 */
#include "tenvora_remote_transport/sidecar/snapshot_event.hpp"

#include <utility>

namespace tenvora_remote_transport {

tenvora_remote::protocol::ConversationSnapshot snapshot_event(SnapshotPage page,
                                                              std::string request_id,
                                                              std::string conversation_id,
                                                              std::uint64_t revision,
                                                              std::string requested_cursor) {
  // The fields are filled by position, and neighbours such as the two ids or the two cursors share
  // a type, so a swapped pair would still compile.
  return tenvora_remote::protocol::ConversationSnapshot{std::move(request_id),
                                                        std::move(conversation_id),
                                                        revision,
                                                        page.active,
                                                        std::move(page.page.items_json),
                                                        page.page.has_more,
                                                        std::move(page.page.older_cursor),
                                                        std::move(requested_cursor)};
}

}  // namespace tenvora_remote_transport
