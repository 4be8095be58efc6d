#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <map>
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

// One message to a live job; the job answers once on the reply.
struct LocalCommand {
  using Reply = fw::OneShotSender<tenvora::Result<void>>;
  struct Interrupt {
    Reply reply;
  };
  struct Approval {
    std::string approval_id;
    std::string decision;  // "once" or "deny"
    Reply reply;
  };
  struct Interaction {
    std::string request_id;
    LocalInteractionResponse response;
    Reply reply;
  };
  std::variant<Interrupt, Approval, Interaction> value;
};

inline constexpr std::size_t kJobCommandCapacity = 8;
// A remote task or continuation starts only while fewer live jobs than this exist.
inline constexpr std::size_t kLiveJobLimit = 4;

using LocalTaskHandle = fw::Sender<LocalCommand>;
using LocalTaskReceiver = fw::Receiver<LocalCommand>;
// (session id, job id) → the job's command channel.
using LocalTaskKey = std::pair<std::string, std::string>;
using LocalTasks = std::map<LocalTaskKey, LocalTaskHandle>;

// A fresh command channel for a new job.
std::pair<LocalTaskHandle, LocalTaskReceiver> make_job_channel();

// Drops the entries of jobs that have ended (their receiving end is gone).
void prune_ended(LocalTasks& tasks);

// Whether a remote task or continuation may start now; watchers are admitted without asking.
bool may_start_job(const LocalTasks& tasks);

// Asks a job to stop and waits, within one limit, for its answer.
boost::asio::awaitable<tenvora::Result<void>> interrupt_task(fw::Clock& clock,
                                                             std::chrono::milliseconds limit,
                                                             const LocalTaskHandle& handle);

}  // namespace tenvora_remote_transport
