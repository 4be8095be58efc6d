#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace tenvora_remote_transport {

// The question, plan or folder prompt the agent server waits on.
struct LocalPendingInteraction {
  struct Question {
    std::string request_id;
  };
  struct Plan {
    std::string request_id;
  };
  struct Directory {
    std::string request_id;
    std::string path;
    bool writable = false;
  };
  std::variant<Question, Plan, Directory> value;
};

// One thing the bridge asks its driver to do, in order; Fail and Finish end the turn.
struct BridgeStep {
  // An event for the phone.
  struct Send {
    tenvora_remote::protocol::EventPayload payload;
  };
  // A prompt whose event was built and measured: store it on the task record, then hold it,
  // then send its event.
  struct Prompt {
    std::string kind;  // "approval", "question", "plan" or "directory"
    std::string id;
    std::uint64_t expires_at = 0;
    tenvora_remote::protocol::EventPayload payload;
    std::optional<LocalPendingInteraction> pending;  // none for an approval
  };
  // The task's artifacts, each sent while its offer lasts.
  struct Publish {};
  // The turn ended and its last event went out.
  struct Finish {};
  struct Fail {
    std::string error;
  };
  std::variant<Send, Prompt, Publish, Finish, Fail> value;
};

// What to do with a command from the phone's side.
struct CommandDecision {
  std::optional<std::string> wire;  // written to the agent server; none: nothing is written
  std::string refusal;              // the reply when nothing is written
  std::string write_failure;        // the reply when the write fails
  bool write_failure_ends_turn = false;
};

// The session state of one turn on the agent server and what each of its sources does to it.
// Knows nothing of sockets, records or time beyond the "now" it is given.
class SessionBridgeState {
 public:
  struct Ids {
    std::string task_id;
    std::string remote_session_id;
    std::string device_id;  // this desktop's key id, to measure events as they will be sent
  };

  SessionBridgeState(Ids ids, std::chrono::milliseconds prompt_expiry);

  const std::string& stream_id() const { return stream_id_; }

  // A text message of the server; its events in order, streamed text first.
  std::vector<BridgeStep> on_server_text(std::string_view text, std::uint64_t now_ms);
  // Whether the flush ticker takes part in the wait: only for 512 bytes or more.
  bool flush_tick_active() const { return delta_buffer_.size() >= kTickFlushBytes; }
  std::vector<BridgeStep> on_flush_tick() { return flush(); }

  // The prompt is on the record: answers may now be matched against it.
  void hold(const BridgeStep::Prompt& prompt);
  // An expired prompt was answered with its fail-safe.
  void expired();

  CommandDecision decide(const LocalCommand& command) const;
  // The command's message was written.
  void written(const LocalCommand& command);

  const std::optional<LocalPendingInteraction>& pending_prompt() const { return pending_prompt_; }
  const std::optional<std::string>& held_approval() const { return held_approval_; }
  const std::string& buffered() const { return delta_buffer_; }

  static constexpr std::size_t kTickFlushBytes = 512;
  static constexpr std::size_t kInstantFlushBytes = 8'192;

 private:
  struct Proposed {
    std::string call_id;
    std::string tool_name;
    std::string input_json;
  };
  struct Active {
    std::string call_id;
    std::string tool_name;
  };

  std::vector<BridgeStep> flush();
  std::string next_call_id();
  BridgeStep send(tenvora_remote::protocol::EventPayload payload) const;
  // The prompt step, or Fail when its event could never be sent.
  BridgeStep prompt(std::string kind, std::string id, std::uint64_t expires_at,
                    tenvora_remote::protocol::EventPayload payload,
                    std::optional<LocalPendingInteraction> pending, std::uint64_t now_ms) const;

  void on_tool_proposed(const std::optional<boost::json::object>& data);
  void on_tool_started(const std::optional<boost::json::object>& data,
                       std::vector<BridgeStep>& steps);
  void on_tool_finished(const std::optional<boost::json::object>& data,
                        std::vector<BridgeStep>& steps);
  BridgeStep on_permission(const std::optional<boost::json::object>& data, std::uint64_t now_ms);
  BridgeStep on_question(const std::optional<boost::json::object>& data, std::uint64_t now_ms);
  BridgeStep on_plan(const std::optional<boost::json::object>& data, std::uint64_t now_ms);
  BridgeStep on_directory(const std::optional<boost::json::object>& data, std::uint64_t now_ms);
  void on_turn_done(std::vector<BridgeStep>& steps) const;

  Ids ids_;
  std::chrono::milliseconds prompt_expiry_;
  std::string stream_id_;
  std::string delta_buffer_;
  std::deque<Proposed> proposed_tools_;
  std::deque<Active> active_tools_;
  std::uint64_t call_counter_ = 0;
  std::uint64_t prompt_counter_ = 0;
  std::uint64_t approval_counter_ = 0;
  std::optional<std::pair<std::string, std::string>> turn_failure_;
  std::optional<LocalPendingInteraction> pending_prompt_;
  std::optional<std::string> held_approval_;
};

// Whether a command is still the job's to act on; a withdrawn answer is void.
bool take_command(LocalCommand& command);

// The stream id of a task's text: "stream_" and 11 characters.
std::string task_stream_id(std::string_view task_id);

// Builds the event as it will be sent and measures it; the error any send of it would meet.
tenvora::Result<void> measure_event(const std::string& device_id, const std::string& session_id,
                                    std::uint64_t now_ms,
                                    const tenvora_remote::protocol::EventPayload& payload);

}  // namespace tenvora_remote_transport
