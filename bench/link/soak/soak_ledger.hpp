#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace link_soak {

// What the phone sends. Every kind but the untracked ones expects an answer from the desktop.
enum class RequestKind {
  TaskCreate,            // "task.create": the task's one end ("task.completed"/"task.failed")
  ConversationCreate,    // "conversation.created" under its request id
  ConversationContinue,  // the continued task's one end
  OlderConversation,     // "conversation.open" of an older page: one page or "unavailable"
  OlderList,             // "conversation.list.request" of an older page: one page or "failed"
  WatchConversation,     // first page, then followed: at least one page
  WatchList,             // first page of the list, then followed: at least one page
  Approval,              // "approval.approved": the approved tool starts, once
  Cancel,                // "task.cancel": the task ends cancelled
  Untracked,             // presence: nothing answers it
};
const char* kind_name(RequestKind kind);

// The tool a phone task asks approval for, and the agent server's streamed tool.
inline constexpr const char* kApprovedTool = "soak_deploy";
inline constexpr const char* kStreamTool = "burst_tool";

struct Request {
  Request(RequestKind kind, std::string id, std::string task_id = {}, std::string approval_id = {},
          double sent_ms = 0)
      : kind(kind),
        id(std::move(id)),
        task_id(std::move(task_id)),
        approval_id(std::move(approval_id)),
        sent_ms(sent_ms) {}

  RequestKind kind;
  std::string id;       // the request id; the approval's id; the task id of a task or continuation
  std::string task_id;  // the task a conversation.create starts, or an approval answers
  std::string approval_id;
  double sent_ms;
};

enum class Verdict {
  Once,
  Twice,    // two answers or more (under different sequences)
  Waiting,  // no answer yet
  Lost,     // no answer by the end
  Void,     // an approval or cancel whose task ended, or whose desktop was killed, before the
            // desktop took it or within the grace after
};

// A prompt of one of the phone's tasks, to be answered.
struct Prompt {
  std::string task_id;
  std::string approval_id;
  std::string session_id;
};

struct KindTally {
  std::size_t sent = 0;
  std::size_t once = 0;
  std::size_t twice = 0;
  std::size_t waiting = 0;
  std::size_t lost = 0;
  std::size_t voided = 0;
};

struct Tally {
  std::map<RequestKind, KindTally> requests;
  KindTally all;
  std::vector<std::string> lost_ids;     // the first few, for a closer look
  std::vector<std::string> twice_ids;    // the same
  std::size_t events = 0;                // handed up by the phone
  std::size_t repeated_event_ids = 0;    // an event id handed up again under another sequence
  std::size_t repeated_tool_events = 0;  // a call started or completed again
  std::size_t missing_stream_items = 0;  // of tasks that completed
  std::size_t tasks = 0;
  std::size_t tasks_ended_once = 0;
  std::size_t tasks_ended_twice = 0;
  std::size_t tasks_open = 0;
  std::map<std::string, std::size_t> ends;    // each task's first end: type or failure code
  std::map<std::string, std::size_t> issues;  // the phone's task log, by rule
  std::size_t phone_pending = 0;              // phone frames neither accepted nor acknowledged
  std::size_t phone_refused = 0;              // commands the phone refused: the soak's own fault
  std::size_t phone_connections = 0;
};

// The soak's accounting, from the phone's printed lines alone: which requests were answered once,
// twice or not at all, whether any event came twice, and which tasks ended how often. A request
// is matched with the phone's sequence by the order of the phone's answers to its commands, and
// with the desktop's acknowledgement by the ack of the desktop frames that came after it (the
// phone prints both with --stamp-frames).
class SoakLedger {
 public:
  explicit SoakLedger(double answer_grace_ms) : grace_ms_(answer_grace_ms) {}

  // Before the request's line goes to the phone, in the order the lines go.
  void sent(Request request);
  // The phone's task was scripted with this many streamed tool items.
  void expect_stream(const std::string& task_id, std::size_t items);
  // One printed line of the phone, in order; `now_ms` when the line carries no time of its own.
  void take(const boost::json::value& line, double now_ms);
  void desktop_killed(double at_ms);

  // Prompts of the phone's own tasks that arrived since the last call, each once.
  std::vector<Prompt> new_prompts();
  // Whether the task ended; when its last event came (nothing before its first).
  bool ended(const std::string& task_id) const;
  std::optional<double> last_event_ms(const std::string& task_id) const;
  // Tasks started by the phone's requests and not ended.
  std::size_t live_tasks() const;
  // Conversations the desktop announced as created.
  const std::vector<std::string>& created_conversations() const { return conversations_; }
  // Grows with every event handed up and every phone frame the relay took.
  std::uint64_t progress() const { return events_ + accepted_count_; }
  std::size_t phone_pending() const;

  // `final`: no answer is coming any more, so what has none is lost.
  Tally tally(bool final) const;
  Verdict verdict(std::size_t request, bool final) const;
  std::size_t requests() const { return requests_.size(); }
  const Request& request(std::size_t n) const { return requests_[n].request; }

 private:
  struct Entry {
    Request request;
    std::optional<std::uint64_t> sequence;  // the phone's
    std::optional<double> counted_ms;       // the desktop acknowledged it by then
    std::size_t answers = 0;
    bool refused = false;  // by the phone: never sent
  };
  struct Call {
    std::size_t starts = 0;
    std::size_t completions = 0;
    std::string tool;
  };
  struct Task {
    bool phones = false;  // started by one of the phone's requests
    std::size_t ends = 0;
    std::string first_end;
    std::optional<double> ended_ms;
    std::optional<double> last_ms;
    std::optional<std::size_t> stream_items;
    std::map<std::string, Call> calls;
  };

  void take_event(const boost::json::object& event, double at_ms);
  void take_ack(std::uint64_t ack, double at_ms);
  void answer(const std::map<std::string, std::size_t>& index, const std::string& key);
  void track(std::size_t n);
  double job_end(const Entry& entry) const;
  bool ended_cancelled(const std::string& task_id) const;

  double grace_ms_;
  std::vector<Entry> requests_;
  std::size_t awaiting_sequence_ = 0;  // the next request whose "queued" line is due
  std::size_t awaiting_count_ = 0;     // the next request the desktop's ack may cover
  std::map<std::string, std::size_t> by_request_id_;
  std::map<std::string, std::size_t> by_task_end_;
  std::map<std::string, std::size_t> approval_by_task_;
  std::map<std::string, Task> tasks_;
  std::set<std::string> event_ids_;
  std::size_t events_ = 0;
  std::size_t repeated_event_ids_ = 0;
  std::uint64_t last_queued_ = 0;
  std::uint64_t accepted_ = 0;  // the highest phone sequence the relay took
  std::uint64_t accepted_count_ = 0;
  std::uint64_t acked_ = 0;
  std::size_t connections_ = 0;
  std::vector<double> kills_ms_;
  std::map<std::string, std::size_t> issues_;
  std::vector<Prompt> prompts_;
  std::set<std::string> prompted_;
  std::vector<std::string> conversations_;
};

}  // namespace link_soak
