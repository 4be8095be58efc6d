/*
 * Runs one task per route that connects to the relay, serves the connection and tries again after
 * failures. spawn_route_worker creates the stop flag and the inbox, enters the inbox in the wake
 * registry and starts run_route_worker, while the returned Handle keeps the sending ends. The task
 * waits for the previous worker, recovers interrupted tasks, then alternates between attempts and
 * connections. Each break from that loop leads to end_worker, which settles the jobs and clears
 * the route's shared state.
 */
#include "tenvora_remote_transport/link/route_worker.hpp"

#include <framework/app.hpp>
#include "tenvora_remote_transport/link/core_calls.hpp"

#include "connection.hpp"
#include "framework/async/timeout.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/job_executor.hpp"
#include "tenvora_remote_transport/link/recovery.hpp"
#include "tenvora_remote_transport/link/trace.hpp"
#include "worker.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;

namespace {

class Handle final : public tenvora_remote::RouteWorkerHandle {
 public:
  Handle(fw::WatchSender<bool> stop, fw::Sender<WorkerInput> inbox, fw::JoinHandle joined)
      : stop_(std::move(stop)), inbox_(std::move(inbox)), joined_(std::move(joined)) {}
  // Dropping the handle asks the worker to stop as well.
  ~Handle() override { stop(); }

  void stop() override {
    // The destructor calls stop again after an explicit one; the second call must not use the
    // sender released below.
    if (stopped_) return;
    stopped_ = true;
    // The flag is set before the input is sent, so a worker woken by the input already finds the
    // stop requested.
    stop_.set(true);
    // A worker waiting on its inbox sees the stop at once; a full inbox already wakes it.
    WorkerInput input{WorkerInput::Stop{}};
    (void)inbox_.try_send(std::move(input));
    inbox_ = {};
  }
  fw::JoinHandle ended() const override { return joined_; }

 private:
  fw::WatchSender<bool> stop_;
  fw::Sender<WorkerInput> inbox_;
  fw::JoinHandle joined_;
  bool stopped_ = false;
};

boost::asio::awaitable<CapabilityAnswer> load_capability(Worker& worker) {
  auto reading = worker.capability_read.next(worker.core->secret_store(), worker.route_id,
                                             worker.core->keychain_executor());
  auto bounded = fw::with_timeout(worker.clock(), worker.timing().capability_limit,
                                  std::move(reading), "Remote capability read timed out");
  auto loaded = co_await std::move(bounded);
  co_return loaded;
}

// Capability, status check and connect; a connection on success.
boost::asio::awaitable<tenvora::Result<std::shared_ptr<RelayConnection>>> attempt(Worker& worker) {
  auto loading = load_capability(worker);
  auto capability = co_await std::move(loading);
  // A failed read passes its own error on; a read that succeeded but found nothing becomes an
  // error on the next line.
  if (!capability) co_return std::move(capability).take_error();
  if (!*capability) co_return tenvora::fail("Remote capability is unavailable");
  // The reference points into capability, which stays in this coroutine's frame until the connect
  // below has finished.
  const std::string& token = (*capability)->token.str();
  RelayConnector& connector = *worker.options->connector;

  // Each step has its own limit, so a slow attempt can last as long as the three limits together.
  // Errors go up unchanged because forgets_route decides by their kind.
  auto checking = connector.route_status(*worker.core, worker.route_id, token);
  auto bounded_check = fw::with_timeout(worker.clock(), worker.timing().status_limit,
                                        std::move(checking), "Relay status failed");
  auto status = co_await std::move(bounded_check);
  if (!status) co_return std::move(status).take_error();

  auto connecting = connector.connect(*worker.core, worker.route_id, token);
  auto bounded_connect = fw::with_timeout(worker.clock(), worker.timing().connect_limit,
                                          std::move(connecting), "Relay connection failed");
  auto connected = co_await std::move(bounded_connect);
  if (!connected) co_return std::move(connected).take_error();
  co_return std::shared_ptr<RelayConnection>(std::move(*connected));
}

// Resolves once the worker is told to stop (or can no longer be told anything).
boost::asio::awaitable<void> stop_told(Worker& worker) {
  auto stopping = worker.stop.wait_for([](bool stop) { return stop; });
  (void)co_await std::move(stopping);
}

// An attempt ends at once when the worker is told to stop, whatever step it waits on.
boost::asio::awaitable<std::optional<tenvora::Result<std::shared_ptr<RelayConnection>>>>
attempt_unless_stopped(Worker& worker) {
  auto attempting = attempt(worker);
  auto stopping = stop_told(worker);
  auto raced = co_await fw::race(std::move(attempting), std::move(stopping));
  // A stop wins even if the attempt finished too, and its connection is then dropped. The empty
  // optional means stopped; a failed attempt is an error inside the Result.
  if (raced.second || !raced.first) co_return std::nullopt;
  co_return std::move(*raced.first);
}

// Expects a failed result. These two kinds make the worker forget the route; other errors lead to
// a pause and a new attempt.
bool forgets_route(const tenvora::Result<std::shared_ptr<RelayConnection>>& result) {
  return result.error_kind() == ErrorKind::Revoked ||
         result.error_kind() == ErrorKind::HistoryExpired;
}

boost::asio::awaitable<void> end_worker(Worker& worker) {
  // Every job is asked at once and all are waited for within one limit: a job that does not
  // answer holds up none of the others.
  const auto executor = co_await boost::asio::this_coro::executor;
  std::vector<fw::JoinHandle> asked;
  for (auto& [key, job] : worker.local_tasks) {
    auto interrupting = settle_interrupt(worker.timing().clock, worker.timing().interrupt_limit,
                                         hand_interrupt(job.handle));
    asked.push_back(fw::spawn(runtime_of(executor), std::move(interrupting), "job interrupt"));
  }
  // Joining starts only after all interrupts are spawned, so they run side by side: three silent
  // jobs cost about one interrupt_limit, not three.
  for (const auto& interrupt : asked) {
    auto joining = interrupt.join();
    co_await std::move(joining);
  }
  worker.local_tasks.clear();
  // A clean end leaves nothing in memory only.
  auto saving = core_calls::save_releases(*worker.core);
  co_await std::move(saving);
  // A successor waits for this task to end before it touches the route, so these writes cannot
  // overwrite what it sets.
  worker.options->wakes->relinking(worker.route_id, false);
  auto marking = core_calls::set_connected(*worker.core, worker.route_id, false);
  (void)co_await std::move(marking);
  // A successor may have entered the registry already; the entry number keeps its inbox in place.
  worker.options->wakes->leave(worker.route_id, worker.registry_entry);
}

boost::asio::awaitable<void> run_route_worker(std::shared_ptr<Worker> owned,
                                              fw::JoinHandle previous) {
  // Two workers of one route never overlap: the last one's end comes first.
  auto waiting = previous.join();
  co_await std::move(waiting);
  // The coroutine's own shared pointer keeps the worker alive for as long as this reference is
  // used.
  Worker& worker = *owned;
  // These are made after the join, so that they start from what the previous worker left. The
  // record comes first because the link refers to it.
  worker.record = core_link_record(worker.core, worker.route_id);
  worker.link = std::make_unique<RouteLink>(worker.timing(), *worker.record);
  worker.interrupted =
      interrupted_task_keys(*worker.core, worker.route_id, *worker.options->live_jobs);
  auto recovering = recover_interrupted_tasks(*worker.core, worker.route_id,
                                              *worker.options->live_jobs, worker.interrupted);
  (void)co_await std::move(recovering);

  for (;;) {
    // Catches a stop that came during the join, the recovery or the last connection.
    if (worker.stop_requested()) break;
    auto attempting = attempt_unless_stopped(worker);
    auto attempted = co_await std::move(attempting);
    if (!attempted) break;
    auto connection = std::move(*attempted);
    // The failure branches keep this value, so after their pause the loop goes round again.
    Next next = Next::Attempt;
    if (connection) {
      auto running = run_connection(worker, std::move(*connection));
      next = co_await std::move(running);
    } else if (forgets_route(connection)) {
      remote_transport_trace("terminal_remote_route");
      auto forgetting = forget_route(worker);
      const bool forgotten = co_await std::move(forgetting);
      // If forgetting could not be saved, the route still exists: the worker pauses, and the next
      // attempt can meet the same error and try to forget it again.
      if (forgotten) break;
      auto pausing = wait_or_stop(worker, worker.backoff.after_failure());
      const bool stopped = co_await std::move(pausing);
      if (stopped) break;
    } else {
      remote_transport_trace("connect_failed");
      // The route is marked disconnected before the pause, so it does not show as connected while
      // the worker waits.
      auto marking = core_calls::set_connected(*worker.core, worker.route_id, false);
      (void)co_await std::move(marking);
      auto pausing = wait_or_stop(worker, worker.backoff.after_failure());
      const bool stopped = co_await std::move(pausing);
      if (stopped) break;
    }
    if (next != Next::Attempt) break;
  }
  auto ending = end_worker(worker);
  co_await std::move(ending);
}

}  // namespace

std::unique_ptr<tenvora_remote::RouteWorkerHandle> spawn_route_worker(
    const std::shared_ptr<const TransportOptions>& options,
    std::shared_ptr<tenvora_remote::RemoteCore> core, const std::string& route_id,
    const boost::asio::any_io_executor& executor, fw::JoinHandle previous) {
  auto [stop_sender, stop_receiver] = fw::watch<bool>(false);
  auto [inbox_sender, inbox_receiver] = fw::channel<WorkerInput>(kWakeCapacity);
  auto worker = std::make_shared<Worker>();
  worker->options = options;
  worker->core = std::move(core);
  worker->route_id = route_id;
  worker->stop = std::move(stop_receiver);
  worker->inbox = std::move(inbox_receiver);
  worker->inbox_sender = inbox_sender;
  // From here on wakes go to the new inbox, even while the previous worker is still ending; they
  // queue there until this worker reads them.
  worker->registry_entry = options->wakes->enter(route_id, inbox_sender);
  auto task = run_route_worker(std::move(worker), std::move(previous));
  fw::JoinHandle joined = fw::spawn(executor, std::move(task), "route worker");
  return std::make_unique<Handle>(std::move(stop_sender), std::move(inbox_sender),
                                  std::move(joined));
}

tenvora_remote::SpawnRouteWorker route_worker_spawner(
    std::shared_ptr<const TransportOptions> options) {
  // The options are captured by value because the spawner is called after this function has
  // returned. All workers it starts share them, and with them the one wake registry through which
  // a new worker replaces an old one.
  return [options](std::shared_ptr<tenvora_remote::RemoteCore> core, const std::string& route_id,
                   fw::App& app, fw::JoinHandle previous) {
    return spawn_route_worker(options, std::move(core), route_id, app.runtime().executor(),
                              std::move(previous));
  };
}

}  // namespace tenvora_remote_transport
