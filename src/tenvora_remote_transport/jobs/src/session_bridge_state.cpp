/*
 * Turns the messages of a local sidecar into ordered steps for a remote phone, and phone commands
 * back into sidecar wire text. on_server_text reads one message, updates the tool lists, delta
 * buffer and turn failure, and returns steps for the caller to carry out; sending is not done
 * here. A prompt becomes answerable only once the caller passes its step to hold. After that,
 * decide checks a command against the held prompt without changing state, and written or expired
 * clears it.
 */
#include "tenvora_remote_transport/jobs/session_bridge_state.hpp"

#include <algorithm>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote_transport/jobs/stream_pieces.hpp"
#include "tenvora_remote_transport/sidecar/sidecar_wire.hpp"
#include "tenvora_remote_transport/sidecar/text_guards.hpp"
#include "tenvora_remote_transport/tasks/pending_prompts.hpp"
#include "tenvora_remote_transport/tasks/phone_failures.hpp"

namespace tenvora_remote_transport {

namespace json = boost::json;
namespace protocol = tenvora_remote::protocol;
using Data = std::optional<json::object>;

namespace {

// One message covers three cases: no prompt held, a different request id, or an answer of another
// kind than the prompt.
constexpr const char* kNoMatch = "Remote interaction does not match the local prompt";
constexpr const char* kApprovalNoMatch = "Remote approval does not match the local prompt";
constexpr std::size_t kPromptTextChars = 16'384;

// A string of data, or the empty text.
std::string data_text(const Data& data, std::string_view key) {
  if (!data) return {};
  const auto* value = data->if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

// Proposal, start, finish and permission messages all take their tool name through here, so the
// name comparisons that pair them up see the same form on both sides.
std::string tool_name_of(const Data& data) {
  return safe_wire_id(data_text(data, "name"), "tool");
}

// The caller picks the text for missing data: tool results and approvals use "null", questions use
// "{}".
std::string whole_data(const Data& data, std::string_view absent) {
  return data ? compact_json(*data) : std::string(absent);
}

BridgeStep fail_step(std::string error) {
  return BridgeStep{BridgeStep::Fail{std::move(error)}};
}

}  // namespace

// Derived from the task id alone, so the same task gets the same stream id each time it is
// computed. Only the first 8 bytes of the digest are used, which keeps the id short.
std::string task_stream_id(std::string_view task_id) {
  const auto digest = tenvora_remote::crypto::sha256(task_id);
  return "stream_" + tenvora_remote::b64_encode(std::span(digest.data(), 8));
}

tenvora::Result<void> measure_event(const std::string& device_id, const std::string& session_id,
                                    std::uint64_t now_ms, const protocol::EventPayload& payload) {
  // An event id of the length the real one has.
  protocol::RemoteEvent probe{std::string(22, 'A'), device_id, session_id, now_ms, payload};
  auto encoded = probe.encode();
  if (!encoded) return std::move(encoded).take_error();
  return {};
}

// An interrupt carries no claim and can be taken every time. For the other commands the result is
// that of the claim, taken through a reference so that the caller's own command is the one marked.
bool take_command(LocalCommand& command) {
  return std::visit(
      [](auto& c) {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, LocalCommand::Interrupt>)
          return true;
        else
          return c.claim.take();
      },
      command.value);
}

// stream_id_ is computed from ids_, not from the parameter, which has been moved from by then.
// Members initialise in declaration order, so ids_ has to stay declared before stream_id_.
SessionBridgeState::SessionBridgeState(Ids ids, std::chrono::milliseconds prompt_expiry)
    : ids_(std::move(ids)),
      prompt_expiry_(prompt_expiry),
      stream_id_(task_stream_id(ids_.task_id)) {}

BridgeStep SessionBridgeState::send(protocol::EventPayload payload) const {
  return BridgeStep{BridgeStep::Send{std::move(payload)}};
}

std::vector<BridgeStep> SessionBridgeState::flush() {
  std::vector<BridgeStep> steps;
  // The buffer is emptied as it is read, so no text goes out twice. One flush may give several
  // deltas, all with the same stream id and in their original order.
  const std::string taken = std::exchange(delta_buffer_, {});
  for (auto& piece : stream_pieces(taken))
    steps.push_back(send(protocol::MessageDelta{ids_.task_id, stream_id_, std::move(piece)}));
  return steps;
}

// Increments before use: a counter at 4 gives "call_5". Tool calls without a proposal and
// permission requests without one draw from the same counter, so numbers may be skipped between
// proposals.
std::string SessionBridgeState::next_call_id() {
  return "call_" + std::to_string(++call_counter_);
}

// Stores nothing itself, which is why it can be const; the caller records the prompt through hold.
// An approval passes no pending interaction, and hold relies on that to tell it from the other
// prompts.
BridgeStep SessionBridgeState::prompt(std::string kind, std::string id, std::uint64_t expires_at,
                                      protocol::EventPayload payload,
                                      std::optional<LocalPendingInteraction> pending,
                                      std::uint64_t now_ms) const {
  // Measured before anything is stored: a prompt the phone could never get is not recorded.
  if (auto measured = measure_event(ids_.device_id, ids_.remote_session_id, now_ms, payload);
      !measured)
    return fail_step(measured.error());
  return BridgeStep{BridgeStep::Prompt{std::move(kind), std::move(id), expires_at,
                                       std::move(payload), std::move(pending)}};
}

std::vector<BridgeStep> SessionBridgeState::on_server_text(std::string_view text,
                                                           std::uint64_t now_ms) {
  auto read = read_sidecar_message(text);
  // An unreadable message gives a failure step and leaves buffered text where it is, to go out
  // with a later flush.
  if (!read) return {fail_step(read.error())};
  const std::string& type = read->type;
  const Data& data = read->data;

  if (type == "assistant_delta") {
    const std::string piece = data_text(data, "text");
    if (piece.empty()) return {};
    delta_buffer_ += piece;
    // Checked after appending, so the buffer can pass the threshold by up to one piece. Shorter
    // text waits here and gives no step until more deltas or a message of another type arrive.
    if (delta_buffer_.size() >= kInstantFlushBytes) return flush();
    return {};
  }

  // Streamed text always precedes what follows it.
  std::vector<BridgeStep> steps = flush();
  if (type == "assistant_message") {
    const std::string content = data_text(data, "text");
    if (!content.empty()) {
      steps.push_back(send(protocol::MessageCompleted{ids_.task_id, stream_id_,
                                                      bounded_text(content, 49'152, 45'056)}));
    }
  } else if (type == "tool_proposed") {
    on_tool_proposed(data);
  } else if (type == "tool_started") {
    on_tool_started(data, steps);
  } else if (type == "tool_finished") {
    on_tool_finished(data, steps);
  } else if (type == "permission_required") {
    steps.push_back(on_permission(data, now_ms));
  } else if (type == "question_requested") {
    steps.push_back(on_question(data, now_ms));
  } else if (type == "plan_proposed") {
    steps.push_back(on_plan(data, now_ms));
  } else if (type == "directory_requested") {
    steps.push_back(on_directory(data, now_ms));
  } else if (type == "interrupted") {
    // Only the first failure of a turn is kept, so an error that follows an interrupt does not
    // replace the cancellation. Nothing is sent yet; the failure is reported when turn_done
    // arrives.
    if (!turn_failure_)
      turn_failure_.emplace(phone_failure::kTaskCancelled.code,
                            phone_failure::kTaskCancelled.message);
  } else if (type == "error" || type == "input_rejected") {
    if (!turn_failure_)
      turn_failure_.emplace(phone_failure::kLocalRuntimeFailed.code,
                            phone_failure::kLocalRuntimeFailed.message);
  } else if (type == "turn_done") {
    on_turn_done(steps);
  }
  return steps;
}

// Gives no step. The arguments are parked with a fresh call id until the tool starts, because the
// start message is matched by name and its own data is not used for the input.
void SessionBridgeState::on_tool_proposed(const Data& data) {
  std::string input = "{}";
  if (data) {
    if (const auto* arguments = data->if_contains("arguments")) input = compact_json(*arguments);
  }
  std::string call_id = next_call_id();
  proposed_tools_.push_back({std::move(call_id), tool_name_of(data), std::move(input)});
}

void SessionBridgeState::on_tool_started(const Data& data, std::vector<BridgeStep>& steps) {
  const std::string name = tool_name_of(data);
  std::string call_id;
  std::string input = "{}";
  // Searches from the front, so calls of one tool start in the order proposed: with call_1 and
  // call_2 both waiting for the same name, the first start takes call_1 and the second call_2.
  auto found = std::find_if(proposed_tools_.begin(), proposed_tools_.end(),
                            [&](const Proposed& p) { return p.tool_name == name; });
  if (found != proposed_tools_.end()) {
    call_id = std::move(found->call_id);
    input = std::move(found->input_json);
    proposed_tools_.erase(found);
  } else {
    // A start without a proposal is still reported, with a new id and "{}" as its input.
    call_id = next_call_id();
  }
  active_tools_.push_back({call_id, name});
  steps.push_back(
      send(protocol::ToolStarted{ids_.task_id, call_id, name, bounded_json(std::move(input))}));
}

void SessionBridgeState::on_tool_finished(const Data& data, std::vector<BridgeStep>& steps) {
  const std::string name = tool_name_of(data);
  // A missing or non-string status counts as an error, so success is reported only for an explicit
  // "ok".
  std::string status = "error";
  if (data) {
    if (const auto* s = data->if_contains("status"); s != nullptr && s->is_string())
      status = std::string(s->get_string());
  }
  std::optional<std::string> call_id;
  auto active = std::find_if(active_tools_.begin(), active_tools_.end(),
                             [&](const Active& a) { return a.tool_name == name; });
  if (active != active_tools_.end()) {
    call_id = std::move(active->call_id);
    active_tools_.erase(active);
  } else {
    // A tool can finish without having started. Its proposal is then used up here, so that a later
    // start of the same name cannot pick up its id and arguments.
    auto proposed = std::find_if(proposed_tools_.begin(), proposed_tools_.end(),
                                 [&](const Proposed& p) { return p.tool_name == name; });
    if (proposed != proposed_tools_.end()) {
      call_id = std::move(proposed->call_id);
      proposed_tools_.erase(proposed);
    }
  }
  // With neither a started nor a proposed call of this name there is no id the phone could match,
  // so the result is dropped.
  if (!call_id) return;
  steps.push_back(send(protocol::ToolCompleted{ids_.task_id, std::move(*call_id), status == "ok",
                                               bounded_json(whole_data(data, "null"))}));
}

BridgeStep SessionBridgeState::on_permission(const Data& data, std::uint64_t now_ms) {
  const std::string name = tool_name_of(data);
  std::string source;
  // Searches from the back, unlike the start and finish handlers, to take the latest proposal of
  // this tool. The entry is left in the list, since on_tool_started still needs its id and input.
  auto newest = std::find_if(proposed_tools_.rbegin(), proposed_tools_.rend(),
                             [&](const Proposed& p) { return p.tool_name == name; });
  source = newest != proposed_tools_.rend() ? newest->call_id : next_call_id();
  // Counted apart from the calls, so parallel calls of one tool never share an approval id.
  const std::uint64_t count = ++approval_counter_;
  std::string id =
      scoped_prompt_id("approval", ids_.remote_session_id, ids_.task_id, count, source);
  // Both values are in milliseconds: now_ms of 1000 with an expiry of 300000 gives 301000.
  const std::uint64_t expires_at = now_ms + static_cast<std::uint64_t>(prompt_expiry_.count());
  protocol::ApprovalRequired event{
      ids_.task_id, id, name, bounded_text(whole_data(data, "null"), 4'096, 16'384), expires_at};
  return prompt("approval", std::move(id), expires_at, std::move(event), std::nullopt, now_ms);
}

BridgeStep SessionBridgeState::on_question(const Data& data, std::uint64_t now_ms) {
  // Questions, plans and directory requests share prompt_counter_, so a question numbered 1 is
  // followed by a plan numbered 2. A prompt that fails later still uses up its number.
  std::string id =
      scoped_prompt_id("question", ids_.remote_session_id, ids_.task_id, ++prompt_counter_, "");
  const std::uint64_t expires_at = now_ms + static_cast<std::uint64_t>(prompt_expiry_.count());
  protocol::QuestionRequested event{ids_.task_id, id, whole_data(data, "{}"), expires_at};
  // The id is copied into the event and the pending record before it is moved into the step;
  // moving it earlier would leave these with an empty or unspecified id.
  LocalPendingInteraction pending{LocalPendingInteraction::Question{id}};
  return prompt("question", std::move(id), expires_at, std::move(event), std::move(pending),
                now_ms);
}

BridgeStep SessionBridgeState::on_plan(const Data& data, std::uint64_t now_ms) {
  std::string id =
      scoped_prompt_id("plan", ids_.remote_session_id, ids_.task_id, ++prompt_counter_, "");
  auto plan = interaction_text(data_text(data, "plan"), kPromptTextChars, "plan");
  if (!plan) return fail_step(plan.error());
  // An empty plan fails here, so the phone is never asked to approve nothing.
  if (plan->empty()) return fail_step("local sidecar proposed an empty plan");
  const std::uint64_t expires_at = now_ms + static_cast<std::uint64_t>(prompt_expiry_.count());
  protocol::PlanProposed event{ids_.task_id, id, std::move(*plan), expires_at};
  LocalPendingInteraction pending{LocalPendingInteraction::Plan{id}};
  return prompt("plan", std::move(id), expires_at, std::move(event), std::move(pending), now_ms);
}

BridgeStep SessionBridgeState::on_directory(const Data& data, std::uint64_t now_ms) {
  std::string id =
      scoped_prompt_id("directory", ids_.remote_session_id, ids_.task_id, ++prompt_counter_, "");
  auto reason = interaction_text(data_text(data, "reason"), kPromptTextChars, "directory reason");
  if (!reason) return fail_step(reason.error());
  auto path = interaction_text(data_text(data, "path"), kPromptTextChars, "directory path");
  if (!path) return fail_step(path.error());
  // Write access is requested only by a boolean true; a missing value or one of another type means
  // read only.
  bool writable = false;
  if (data) {
    if (const auto* w = data->if_contains("writable"); w != nullptr && w->is_bool())
      writable = w->get_bool();
  }
  const std::uint64_t expires_at = now_ms + static_cast<std::uint64_t>(prompt_expiry_.count());
  protocol::DirectoryRequested event{ids_.task_id, id,       std::move(*reason),
                                     *path,        writable, expires_at};
  // Keeps the path and write flag with the prompt, because the answer to the sidecar is built from
  // them and not from the phone's response. The event above copies the path, so it can be moved
  // only now.
  LocalPendingInteraction pending{
      LocalPendingInteraction::Directory{id, std::move(*path), writable}};
  return prompt("directory", std::move(id), expires_at, std::move(event), std::move(pending),
                now_ms);
}

void SessionBridgeState::on_turn_done(std::vector<BridgeStep>& steps) const {
  // A recorded failure replaces both the publish step and the completion. Otherwise publishing
  // comes before the completion event, and Finish is last in both cases.
  if (turn_failure_) {
    steps.push_back(
        send(protocol::TaskFailed{ids_.task_id, turn_failure_->first, turn_failure_->second}));
  } else {
    steps.push_back(BridgeStep{BridgeStep::Publish{}});
    steps.push_back(send(protocol::TaskCompleted{ids_.task_id}));
  }
  steps.push_back(BridgeStep{BridgeStep::Finish{}});
}

// Approvals and other prompts have separate slots, so one of each can be open together. A new
// prompt replaces the one in its own slot, after which answers to the old id are refused.
void SessionBridgeState::hold(const BridgeStep::Prompt& prompt) {
  if (prompt.pending)
    pending_prompt_ = prompt.pending;
  else
    held_approval_ = prompt.id;
}

void SessionBridgeState::expired() {
  pending_prompt_.reset();
  held_approval_.reset();
}

namespace {

// Holds references to the two slots of the state, so it must not outlive the decide call that
// builds it. A refusal carries no wire text, only the mismatch message; the last flag is true for
// an interrupt alone.
struct Decide {
  const std::optional<LocalPendingInteraction>& pending;
  const std::optional<std::string>& held_approval;

  CommandDecision operator()(const LocalCommand::Interrupt&) const {
    // An interrupt needs no open prompt, so it is accepted without checking either slot.
    return {interrupt_wire(), {}, "local interrupt failed", true};
  }
  CommandDecision operator()(const LocalCommand::Approval& c) const {
    if (!held_approval || *held_approval != c.approval_id)
      return {std::nullopt, kApprovalNoMatch, {}, false};
    // Only the exact decision "once" approves; any other text is sent on as a denial.
    return {approval_wire(c.decision == "once"), {}, "local approval failed", false};
  }
  CommandDecision operator()(const LocalCommand::Interaction& c) const {
    const auto answer = wire_for(c);
    if (!answer) return {std::nullopt, kNoMatch, {}, false};
    return {*answer, {}, "local interaction response failed", false};
  }

  std::optional<std::string> wire_for(const LocalCommand::Interaction& c) const {
    if (!pending) return std::nullopt;
    using Response = LocalInteractionResponse;
    using Pending = LocalPendingInteraction;
    if (const auto* r = std::get_if<Response::Directory>(&c.response.value)) {
      const auto* p = std::get_if<Pending::Directory>(&pending->value);
      if (p == nullptr || p->request_id != c.request_id) return std::nullopt;
      // A refusal sends an empty path and no write access. For a grant, the write flag is the one
      // held with the prompt: a read-only request stays read only.
      return directory_response_wire(r->granted, r->granted ? p->path : std::string(),
                                     r->granted && p->writable);
    }
    if (const auto* r = std::get_if<Response::Question>(&c.response.value)) {
      const auto* p = std::get_if<Pending::Question>(&pending->value);
      if (p == nullptr || p->request_id != c.request_id) return std::nullopt;
      return question_response_wire(r->answer);
    }
    // The last remaining kind is assumed here, and std::get throws on any other. A new response
    // kind needs its own branch above this line.
    const auto& r = std::get<Response::Plan>(c.response.value);
    const auto* p = std::get_if<Pending::Plan>(&pending->value);
    if (p == nullptr || p->request_id != c.request_id) return std::nullopt;
    return plan_response_wire(r.approved, r.feedback);
  }
};

}  // namespace

// Changes nothing, so the same command gets the same decision until written, expired or a new hold
// changes the slots.
CommandDecision SessionBridgeState::decide(const LocalCommand& command) const {
  return std::visit(Decide{pending_prompt_, held_approval_}, command.value);
}

// Clears only the slot the command answered, after which a second answer to that prompt is
// refused. An interrupt leaves both slots as they are.
void SessionBridgeState::written(const LocalCommand& command) {
  if (std::holds_alternative<LocalCommand::Approval>(command.value)) held_approval_.reset();
  if (std::holds_alternative<LocalCommand::Interaction>(command.value)) pending_prompt_.reset();
}

}  // namespace tenvora_remote_transport
