#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "framework/async/channel.hpp"
#include "framework/async/clock.hpp"
#include "framework/async/oneshot.hpp"
#include "tenvora/result.hpp"

namespace tenvora_remote_transport {

// The phone's answer to an interaction prompt.
struct LocalInteractionResponse {
  struct Directory {
    bool granted = false;
  };
  struct Question {
    std::string answer;
  };
  struct Plan {
    bool approved = false;
    std::string feedback;
  };
  std::variant<Directory, Question, Plan> value;
};

// Settles once whether a command is acted on. The job takes it to act at once, or holds it on
// arrival and takes it once it has acted; its sender, having stopped waiting, withdraws it.
// Whichever comes first wins; the other learns it lost.
class CommandClaim {
 public:
  // The job: true when the command still stands and is now the job's, acted on.
  bool take() { return settle(kOpen, kTaken) || settle(kHeld, kTaken); }
  // The job: keeps the command to act on later; false when it was already withdrawn.
  bool hold() { return settle(kOpen, kHeld); }
  // The sender: true when the job had not taken nor held it, which makes it void.
  bool withdraw() { return settle(kOpen, kWithdrawn); }
  // The sender, after a failed delivery: true unless the job acted on it. A held command the
  // job has not acted on yet becomes the sender's again: its late outcome no longer counts.
  bool release() {
    return settle(kOpen, kWithdrawn) || settle(kHeld, kWithdrawn) || state_->load() == kWithdrawn;
  }
  // Whether the job has acted on it.
  bool taken() const { return state_->load() == kTaken; }

 private:
  enum : int { kOpen, kHeld, kTaken, kWithdrawn };
  bool settle(int from, int to) { return state_->compare_exchange_strong(from, to); }
  std::shared_ptr<std::atomic<int>> state_ = std::make_shared<std::atomic<int>>(kOpen);
};

// One message to a live job; the job answers once on the reply. Answers carry a claim: one whose
// sender gave up before the job took or held it is never acted on.
struct LocalCommand {
  using Reply = fw::OneShotSender<tenvora::Result<void>>;
  struct Interrupt {
    Reply reply;
  };
  struct Approval {
    std::string approval_id;
    std::string decision;  // "once" or "deny"
    Reply reply;
    CommandClaim claim;
  };
  struct Interaction {
    std::string request_id;
    LocalInteractionResponse response;
    Reply reply;
    CommandClaim claim;
  };
  std::variant<Interrupt, Approval, Interaction> value;
};

inline constexpr std::size_t kJobCommandCapacity = 8;
// A remote task or continuation starts only while fewer live jobs than this exist.
inline constexpr std::size_t kLiveJobLimit = 4;

using LocalTaskHandle = fw::Sender<LocalCommand>;
using LocalTaskReceiver = fw::Receiver<LocalCommand>;

// What a live job is: a phone's task id and an open request's id share one table, and the kind
// keeps a request from taking the place of a task or the other way round.
enum class JobKind { RemoteTask, Continuation, SnapshotWatcher };

struct LocalJob {
  JobKind kind = JobKind::RemoteTask;
  LocalTaskHandle handle;
};

// (session id, job id) → the job.
using LocalTaskKey = std::pair<std::string, std::string>;
using LocalTasks = std::map<LocalTaskKey, LocalJob>;

// A fresh command channel for a new job.
std::pair<LocalTaskHandle, LocalTaskReceiver> make_job_channel();

// Drops the entries of jobs that have ended (their receiving end is gone).
void prune_ended(LocalTasks& tasks);

// Whether a remote task or continuation may start now; watchers are admitted without asking.
bool may_start_job(const LocalTasks& tasks);

// The kind of the job under `key`; none when the table holds no job there.
std::optional<JobKind> job_kind(const LocalTasks& tasks, const LocalTaskKey& key);

// A command on its way to a job: in the job's channel at once when there is room, so a job takes
// its commands in the order they were given. What is left (room, then the job's reply) is awaited
// by settle_command, by whoever has time for it: never the route's worker.
struct HandedCommand {
  LocalTaskHandle handle;
  std::optional<LocalCommand> unsent;  // still waits for room
  bool job_ended = false;
  fw::OneShotReceiver<tenvora::Result<void>> reply;
};

// Hands `command` over, its reply coming on `reply`.
HandedCommand hand_command(LocalTaskHandle handle, LocalCommand command,
                           fw::OneShotReceiver<tenvora::Result<void>> reply);
HandedCommand hand_interrupt(LocalTaskHandle handle);

// The error texts of a command that did not reach its job or was not answered.
struct CommandTexts {
  const char* reply_dropped;
  const char* timed_out;
};
inline constexpr CommandTexts kInterruptTexts{"Remote interrupt channel closed",
                                              "Remote interrupt timed out"};

// Waits, within one limit, for room if the command is not in the channel yet, then for the job's
// reply: the reply, or "Remote task is not active" (Closed) when the job has ended, or one of
// `texts`.
boost::asio::awaitable<tenvora::Result<void>> settle_command(fw::Clock& clock,
                                                             std::chrono::milliseconds limit,
                                                             HandedCommand handed,
                                                             CommandTexts texts);

// Asks a job to stop and waits, within one limit, for its answer.
boost::asio::awaitable<tenvora::Result<void>> interrupt_task(fw::Clock& clock,
                                                             std::chrono::milliseconds limit,
                                                             const LocalTaskHandle& handle);
// The same for a caller that does not stay for the answer: it owns all it needs.
boost::asio::awaitable<void> settle_interrupt(std::shared_ptr<fw::Clock> clock,
                                              std::chrono::milliseconds limit,
                                              HandedCommand handed);

}  // namespace tenvora_remote_transport
