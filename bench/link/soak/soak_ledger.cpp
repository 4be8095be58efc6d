/*
 * Keeps the account of what the phone asked for and what came back, and judges whether each
 * request was answered exactly once. Requests are entered through sent(), and the phone's output
 * lines go through take(), which matches them to requests by order, acknowledged sequence, request
 * id or task id. Nothing is judged on arrival: verdict() and tally() work it out from the stored
 * counts and times, so an interim tally leaves the ledger unchanged. The matching by order needs
 * each request entered before the line that answers its sending is taken.
 */
#include "soak/soak_ledger.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <limits>
#include <utility>

namespace link_soak {

namespace json = boost::json;

namespace {

// Bounds the lists of example ids; the counts themselves go on past it.
constexpr std::size_t kExamples = 10;

std::string text_of(const json::object& object, const char* key) {
  const auto* value = object.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

// Accepts null so that the result of a lookup can be passed straight in. A missing field, a
// negative number or a fraction gives nothing rather than a rounded value.
std::optional<std::uint64_t> number_of(const json::value* value, const char* key) {
  const auto* object = value != nullptr ? value->if_object() : nullptr;
  const auto* field = object != nullptr ? object->if_contains(key) : nullptr;
  if (field == nullptr || !field->is_number()) return std::nullopt;
  boost::system::error_code ec;
  const auto n = field->to_number<std::uint64_t>(ec);
  return ec ? std::nullopt : std::optional<std::uint64_t>(n);
}

// A followed page is sent again whenever it changes, so several answers to one of these are no
// repetition.
bool is_watch(RequestKind kind) {
  return kind == RequestKind::WatchConversation || kind == RequestKind::WatchList;
}

// The request kinds an event type answers under its request id.
bool answers_kind(const std::string& type, RequestKind kind) {
  // Tasks, approvals and cancels are not listed, since they are judged by task id and not by
  // request id.
  if (type == "conversation.created") return kind == RequestKind::ConversationCreate;
  if (type == "conversation.snapshot" || type == "conversation.unavailable")
    return kind == RequestKind::OlderConversation || kind == RequestKind::WatchConversation;
  if (type == "conversation.list.snapshot" || type == "conversation.list.failed")
    return kind == RequestKind::OlderList || kind == RequestKind::WatchList;
  return false;
}

// Where each verdict is counted, in the order of Verdict.
constexpr std::size_t KindTally::*kCounts[] = {
    &KindTally::once, &KindTally::twice, &KindTally::waiting, &KindTally::lost, &KindTally::voided};

// The verdict's value is the index into kCounts, so a new verdict needs its entry at the same
// place there.
void add(KindTally& tally, Verdict verdict) {
  ++tally.sent;
  ++(tally.*kCounts[static_cast<std::size_t>(verdict)]);
}

}  // namespace

const char* kind_name(RequestKind kind) {
  // In the order of RequestKind.
  static constexpr const char* kNames[] = {"task.create",
                                           "conversation.create",
                                           "conversation.continue",
                                           "conversation.open (older page)",
                                           "conversation.list.request (older page)",
                                           "conversation.open (followed)",
                                           "conversation.list.request (followed)",
                                           "approval.approved",
                                           "task.cancel",
                                           "untracked"};
  return kNames[static_cast<std::size_t>(kind)];
}

// The position in requests_ is what the indexes and both awaiting counters refer to, so entries
// are only appended and never removed or reordered.
void SoakLedger::sent(Request request) {
  requests_.push_back({std::move(request), {}, {}, 0, false});
  track(requests_.size() - 1);
}

// Files the request under the key its answer will carry. For a new or continued task that is the
// request's own id, which the end of the task names; a new conversation is answered under its
// request id, though its task is marked as the phone's too. Cancels get no index because verdict()
// reads the task's end instead.
void SoakLedger::track(std::size_t n) {
  const auto& r = requests_[n].request;
  switch (r.kind) {
    case RequestKind::TaskCreate:
    case RequestKind::ConversationContinue:
      by_task_end_[r.id] = n;
      tasks_[r.id].phones = true;
      break;
    case RequestKind::ConversationCreate:
      by_request_id_[r.id] = n;
      tasks_[r.task_id].phones = true;
      break;
    case RequestKind::OlderConversation:
    case RequestKind::OlderList:
    case RequestKind::WatchConversation:
    case RequestKind::WatchList:
      by_request_id_[r.id] = n;
      break;
    case RequestKind::Approval:
      approval_by_task_[r.task_id] = n;
      break;
    case RequestKind::Cancel:
    case RequestKind::Untracked:
      break;
  }
}

void SoakLedger::expect_stream(const std::string& task_id, std::size_t items) {
  tasks_[task_id].stream_items = items;
}

// Kills have to be reported in rising order of time, as job_end() stops at the first one that
// fits.
void SoakLedger::desktop_killed(double at_ms) {
  kills_ms_.push_back(at_ms);
}

// The first key that matches decides what a line is, and a line that matches none is ignored.
void SoakLedger::take(const json::value& line, double now_ms) {
  const auto* object = line.if_object();
  if (object == nullptr) return;
  if (const auto* queued = object->if_contains("queued")) {
    // An answer's line lists the frames it queued; the soak sends each answer once.
    const auto* first =
        queued->is_array() && !queued->get_array().empty() ? &queued->get_array().front() : queued;
    const auto sequence = number_of(first, "sequence");
    // The phone's answers carry no request id here, so the nth one belongs to the nth request
    // sent. An answer without a readable sequence still uses up its place.
    if (awaiting_sequence_ < requests_.size()) requests_[awaiting_sequence_++].sequence = sequence;
    if (sequence) last_queued_ = std::max(last_queued_, *sequence);
  } else if (object->contains("error")) {
    // A refusal takes its place in the order as well; otherwise each later sequence would be given
    // to the wrong request.
    if (awaiting_sequence_ < requests_.size()) requests_[awaiting_sequence_++].refused = true;
  } else if (const auto* note = object->if_contains("accepted")) {
    // The highest sequence is kept, so a late or repeated notice can't lower it, and one without a
    // sequence counts as 0.
    accepted_ = std::max(accepted_, number_of(note, "sequence").value_or(0));
    ++accepted_count_;
  } else if (const auto* replay = object->if_contains("replay")) {
    accepted_ = std::max(accepted_, number_of(replay, "sequence").value_or(0));
    ++accepted_count_;
  } else if (object->contains("connected")) {
    ++connections_;
  } else if (const auto* issue = object->if_contains("issue"); issue && issue->is_object()) {
    // The phone's log knows only the tasks its driver started; conversations' tasks come to it
    // unannounced.
    const auto rule = text_of(issue->get_object(), "rule");
    if (rule != "unknown_task") ++issues_[rule];
  } else if (const auto* event = object->if_contains("event"); event && event->is_object()) {
    const auto* stamp = object->if_contains("received_at_ms");
    // The phone's own time of receipt is preferred to the time at which the line was read.
    const double at = stamp != nullptr && stamp->is_number() ? stamp->to_number<double>() : now_ms;
    if (const auto ack = number_of(object->if_contains("frame"), "ack")) take_ack(*ack, at);
    take_event(event->get_object(), at);
  }
}

// An ack covers every sequence up to its own: with requests at 5, 6 and 8, an ack of 7 stamps the
// first two and stops at the third. Refused requests are stepped over, since they have no sequence
// to wait for.
void SoakLedger::take_ack(std::uint64_t ack, double at_ms) {
  acked_ = std::max(acked_, ack);
  while (awaiting_count_ < awaiting_sequence_) {
    auto& entry = requests_[awaiting_count_];
    if (!entry.refused) {
      if (!entry.sequence || *entry.sequence > ack) return;
      entry.counted_ms = at_ms;
    }
    ++awaiting_count_;
  }
}

// Ids that belong to no tracked request are passed over, such as the end of a task the phone did
// not start.
void SoakLedger::answer(const std::map<std::string, std::size_t>& index, const std::string& key) {
  if (const auto found = index.find(key); found != index.end()) ++requests_[found->second].answers;
}

void SoakLedger::take_event(const json::object& event, double at_ms) {
  ++events_;
  const auto event_id = text_of(event, "event_id");
  // A repeated event is counted here and still handled below, so that a second delivery also shows
  // up as a second answer.
  if (!event_id.empty() && !event_ids_.insert(event_id).second) ++repeated_event_ids_;
  const auto type = text_of(event, "type");
  const auto* payload_value = event.if_contains("payload");
  if (payload_value == nullptr || !payload_value->is_object()) return;
  const auto& payload = payload_value->get_object();
  const auto task_id = text_of(payload, "task_id");
  // This may create a record for a task the phone never started; its phones flag stays false,
  // which keeps it out of the task counts.
  if (!task_id.empty()) tasks_[task_id].last_ms = at_ms;
  if (type == "task.completed" || type == "task.failed") {
    auto& task = tasks_[task_id];
    // The first end fixes the outcome and its time, and later ones only raise the count. A failure
    // is kept under its error code, which is how a cancelled task is recognised.
    if (task.ends++ == 0) {
      task.first_end = type == "task.failed" ? text_of(payload, "error_code") : type;
      task.ended_ms = at_ms;
    }
    answer(by_task_end_, task_id);
  } else if (type == "tool.started" || type == "tool.completed") {
    auto& call = tasks_[task_id].calls[text_of(payload, "call_id")];
    if (type == "tool.completed") {
      ++call.completions;
    } else {
      ++call.starts;
      call.tool = text_of(payload, "tool_name");
      // An approval counts as answered when the approved tool starts, so a second start of it
      // makes the approval answered twice.
      if (call.tool == kApprovedTool) answer(approval_by_task_, task_id);
    }
  } else if (type == "approval.required") {
    const auto approval_id = text_of(payload, "approval_id");
    // Looked up without creating a record, and only the phone's own tasks pass. The set of
    // approval ids keeps a prompt that arrives again from being handed out for a second answer.
    const auto task = tasks_.find(task_id);
    if (task != tasks_.end() && task->second.phones && prompted_.insert(approval_id).second)
      prompts_.push_back({task_id, approval_id, text_of(event, "session_id")});
  } else if (const auto request_id = text_of(payload, "request_id"); !request_id.empty()) {
    const auto found = by_request_id_.find(request_id);
    // An event under a known request id but of a type that doesn't answer its kind is no answer.
    if (found == by_request_id_.end() || !answers_kind(type, requests_[found->second].request.kind))
      return;
    auto& entry = requests_[found->second];
    if (type == "conversation.created" && entry.answers == 0)
      conversations_.push_back(text_of(payload, "conversation_id"));
    ++entry.answers;
  }
}

std::vector<Prompt> SoakLedger::new_prompts() {
  // Empties the list as it returns it, so each prompt is handed out once.
  return std::exchange(prompts_, {});
}

bool SoakLedger::ended(const std::string& task_id) const {
  const auto found = tasks_.find(task_id);
  return found != tasks_.end() && found->second.ends > 0;
}

std::optional<double> SoakLedger::last_event_ms(const std::string& task_id) const {
  const auto found = tasks_.find(task_id);
  return found != tasks_.end() ? found->second.last_ms : std::nullopt;
}

// A task counts as live from the moment its request is entered, even if no event of it has come
// yet.
std::size_t SoakLedger::live_tasks() const {
  std::size_t live = 0;
  for (const auto& [id, task] : tasks_) live += task.phones && task.ends == 0 ? 1 : 0;
  return live;
}

std::size_t SoakLedger::phone_pending() const {
  // Either the relay's acceptance or the desktop's ack releases a frame. With 12 queued last, 9
  // accepted and 10 acknowledged, 2 are pending; the comparison keeps the unsigned difference from
  // wrapping.
  const auto released = std::max(accepted_, acked_);
  return last_queued_ > released ? static_cast<std::size_t>(last_queued_ - released) : 0;
}

// The moment the work behind a counted request stopped: its task's first end or the first kill at
// or after the count, whichever is earlier, and infinity while neither has come. The entry must
// have its counted_ms.
double SoakLedger::job_end(const Entry& entry) const {
  double end = std::numeric_limits<double>::infinity();
  if (const auto task = tasks_.find(entry.request.task_id);
      task != tasks_.end() && task->second.ended_ms)
    end = *task->second.ended_ms;
  for (const double kill : kills_ms_) {
    if (kill >= *entry.counted_ms) {
      end = std::min(end, kill);
      break;
    }
  }
  return end;
}

bool SoakLedger::ended_cancelled(const std::string& task_id) const {
  const auto found = tasks_.find(task_id);
  return found != tasks_.end() && found->second.first_end == "task_cancelled";
}

// The answers decide first, and only an unanswered request is looked at further. `final` turns
// whatever is still open from waiting into lost.
Verdict SoakLedger::verdict(std::size_t n, bool final) const {
  const auto& entry = requests_[n];
  const auto kind = entry.request.kind;
  // No event answers a cancel by itself; the proof is that the task's first end was the
  // cancellation.
  const std::size_t answers = kind == RequestKind::Cancel
                                  ? (ended_cancelled(entry.request.task_id) ? 1 : 0)
                                  : entry.answers;
  if (answers >= 1 && is_watch(kind)) return Verdict::Once;
  if (answers >= 2) return Verdict::Twice;
  if (answers == 1) return Verdict::Once;
  if (kind == RequestKind::Approval || kind == RequestKind::Cancel) {
    // Owed only once the desktop said it had it, and only while its task lived on.
    if (!entry.counted_ms) {
      // The task was over before the desktop was known to have the request, so there was nothing
      // left to act on.
      if (ended(entry.request.task_id)) return Verdict::Void;
    } else {
      const double end = job_end(entry);
      // With a grace of 5000 ms and a request counted at 10000, a kill at 12000 voids it, while
      // one at 20000 makes it lost, because the desktop had time to act.
      if (end <= *entry.counted_ms + grace_ms_) return Verdict::Void;
      if (end != std::numeric_limits<double>::infinity()) return Verdict::Lost;
    }
  }
  return final ? Verdict::Lost : Verdict::Waiting;
}

Tally SoakLedger::tally(bool final) const {
  Tally t;
  for (std::size_t n = 0; n < requests_.size(); ++n) {
    const auto& entry = requests_[n];
    if (entry.request.kind == RequestKind::Untracked) continue;
    // Refused requests never left the phone, so they are counted apart and appear in neither the
    // kinds nor the total.
    if (entry.refused) {
      ++t.phone_refused;
      continue;
    }
    const auto verdict = this->verdict(n, final);
    add(t.requests[entry.request.kind], verdict);
    add(t.all, verdict);
    const auto name = std::string(kind_name(entry.request.kind)) + " " + entry.request.id;
    if (verdict == Verdict::Lost && t.lost_ids.size() < kExamples) t.lost_ids.push_back(name);
    if (verdict == Verdict::Twice && t.twice_ids.size() < kExamples) t.twice_ids.push_back(name);
  }
  t.events = events_;
  t.repeated_event_ids = repeated_event_ids_;
  for (const auto& [id, task] : tasks_) {
    // Three starts and one completion of a call add 2. This runs before the test for the phone's
    // own tasks, so it covers the others too.
    for (const auto& [call_id, call] : task.calls)
      t.repeated_tool_events += (call.starts > 1 ? call.starts - 1 : 0) +
                                (call.completions > 1 ? call.completions - 1 : 0);
    if (!task.phones) continue;
    ++t.tasks;
    if (task.ends == 0) {
      ++t.tasks_open;
      continue;
    }
    ++(task.ends == 1 ? t.tasks_ended_once : t.tasks_ended_twice);
    ++t.ends[task.first_end];
    // Only a completed task owes its whole stream; one that failed or was cancelled may rightly
    // have stopped early.
    if (task.first_end == "task.completed" && task.stream_items) {
      std::size_t streamed = 0;
      for (const auto& [call_id, call] : task.calls)
        streamed += call.tool == kStreamTool && call.starts > 0 ? 1 : 0;
      // Of 50 expected items 48 seen leave 2 missing, and 52 seen leave 0, as the minimum keeps
      // the subtraction from wrapping.
      t.missing_stream_items += *task.stream_items - std::min(*task.stream_items, streamed);
    }
  }
  t.issues = issues_;
  t.phone_pending = phone_pending();
  t.phone_connections = connections_;
  return t;
}

}  // namespace link_soak
