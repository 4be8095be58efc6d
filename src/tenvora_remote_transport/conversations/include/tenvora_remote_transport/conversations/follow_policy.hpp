#pragma once

#include <chrono>
#include <optional>

#include "tenvora_remote_transport/conversations/snapshot_watch_rules.hpp"
#include "tenvora_remote_transport/conversations/unsent_files.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"

namespace tenvora_remote_transport {

// What following one conversation for the phone keeps from cycle to cycle, without sockets: the
// page the phone last got, the desktop prompt shown to it, and the published files whose
// announcement waits. A watcher of an open page and the monitor of a continued turn share it.
class FollowPolicy {
 public:
  // Whether this page is new to the phone; remember it once it was sent.
  bool is_news(const SnapshotPage& page) const { return page_differs(last_page_, page); }
  void sent(SnapshotPage page) { last_page_ = std::move(page); }
  // Whether the messages differ from those of the page last sent (none sent: they do not).
  bool messages_changed(const SnapshotPage& page) const {
    return last_page_ && last_page_->page.items_json != page.page.items_json;
  }

  // A read of the page failed: whether reads have now failed for `limit` in a row (an agent
  // server restarting or stalled passes; one that stays so does not).
  bool unreadable_for(std::chrono::system_clock::time_point now, std::chrono::milliseconds limit) {
    if (!unreadable_since_) unreadable_since_ = now;
    return now - *unreadable_since_ >= limit;
  }
  // A page was read: the run of failed reads is over.
  void page_read() { unreadable_since_.reset(); }

  // The prompt shown to the phone, and until when it may answer.
  std::optional<ForwardedPrompt> forwarded;
  // Files published and not yet announced, in order.
  UnsentFiles unsent;

 private:
  std::optional<SnapshotPage> last_page_;
  std::optional<std::chrono::system_clock::time_point> unreadable_since_;
};

}  // namespace tenvora_remote_transport
