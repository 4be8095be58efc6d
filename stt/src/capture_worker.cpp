#include "vyx_stt/capture_worker.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <variant>

#include "tenvora/exception_text.hpp"
#include "vyx_stt/dictation.hpp"
#include "vyx_stt/pulse_capture.hpp"

namespace vyx_stt {

namespace {

struct StartCommand {
  std::promise<tenvora::Result<void>> reply;
};
struct StopCommand {
  std::promise<tenvora::Result<RecordedAudio>> reply;
};
struct CancelCommand {
  std::promise<void> reply;
};
using Command = std::variant<StartCommand, StopCommand, CancelCommand>;

// The worker's live capture: destroying the stream first stops the callbacks.
struct Recording {
  std::unique_ptr<PulseCapture> capture;
  SharedRecordBuffer samples;
  std::uint32_t rate = 0;
};

// A reply nobody waits for any more is dropped.
template <typename Promise, typename... Value>
void answer(Promise& reply, Value&&... value) {
  try {
    reply.set_value(std::forward<Value>(value)...);
  } catch (const std::future_error&) {
  }
}

}  // namespace

struct CaptureWorker::Shared {
  RecordingFlag recording_flag;
  SharedLevelSource level_source;
  CaptureLimits limits;

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Command> queue;
  bool closed = false;

  // Only the worker thread touches this.
  std::optional<Recording> recording;

  bool push(Command command) {
    std::lock_guard lock(mutex);
    if (closed) return false;
    queue.push_back(std::move(command));
    arrived.notify_one();
    return true;
  }

  std::optional<Command> pop() {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return closed || !queue.empty(); });
    std::optional<Command> command;
    if (queue.empty()) return command;
    command.emplace(std::move(queue.front()));
    queue.pop_front();
    return command;
  }

  void set_level_source(std::optional<LevelSource> value) {
    if (auto guard = level_source->lock()) **guard = std::move(value);
  }

  void set_recording(bool value) {
    if (auto guard = recording_flag->lock()) **guard = value;
  }

  tenvora::Result<void> start() {
    if (recording) return tenvora::fail("Dictation is already recording.");
    const auto deadline = std::chrono::steady_clock::now() + limits.server_wait;
    auto capture = PulseCapture::open(deadline);
    if (!capture) return std::move(capture).take_error();
    const auto rate = (*capture)->config().rate;
    auto samples = std::make_shared<tenvora::BreakableLock<RecordBuffer>>(
        RecordBuffer{{}, static_cast<std::size_t>(rate) * limits.max_recording_seconds, false});
    if (auto started = (*capture)->start(samples, deadline); !started) return started;
    set_level_source(LevelSource{samples, rate});
    recording = Recording{std::move(*capture), std::move(samples), rate};
    set_recording(true);
    return {};
  }

  tenvora::Result<RecordedAudio> stop() {
    set_level_source(std::nullopt);
    std::optional<Recording> taken = std::exchange(recording, std::nullopt);
    tenvora::Result<RecordedAudio> result = tenvora::fail("Dictation is not recording.");
    if (taken) {
      taken->capture.reset();
      if (auto guard = taken->samples->lock())
        result = RecordedAudio{std::move((*guard)->samples), taken->rate};
      else
        result = tenvora::fail("Could not read the recorded audio.");
    }
    set_recording(false);
    return result;
  }

  void cancel() {
    set_level_source(std::nullopt);
    recording.reset();
    set_recording(false);
  }

  void serve(Command& command) {
    if (auto* start_command = std::get_if<StartCommand>(&command)) {
      answer(start_command->reply, start());
    } else if (auto* stop_command = std::get_if<StopCommand>(&command)) {
      answer(stop_command->reply, stop());
    } else {
      cancel();
      answer(std::get<CancelCommand>(command).reply);
    }
  }

  void fail(Command& command, const std::string& text) {
    if (auto* start_command = std::get_if<StartCommand>(&command))
      answer(start_command->reply, tenvora::Result<void>(tenvora::fail(text)));
    else if (auto* stop_command = std::get_if<StopCommand>(&command))
      answer(stop_command->reply, tenvora::Result<RecordedAudio>(tenvora::fail(text)));
    else
      answer(std::get<CancelCommand>(command).reply);
  }

  static void run(std::shared_ptr<Shared> self) {
    while (auto command = self->pop()) {
      try {
        self->serve(*command);
      } catch (...) {
        self->fail(*command, tenvora::exception_text(std::current_exception()));
      }
    }
    self->set_level_source(std::nullopt);
    self->recording.reset();
  }
};

CaptureWorker::CaptureWorker(RecordingFlag recording, SharedLevelSource level, CaptureLimits limits)
    : shared_(std::make_shared<Shared>()) {
  shared_->recording_flag = std::move(recording);
  shared_->level_source = std::move(level);
  shared_->limits = limits;
  try {
    std::thread(&Shared::run, shared_).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::abort();
  }
}

CaptureWorker::~CaptureWorker() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->arrived.notify_all();
}

std::optional<std::future<tenvora::Result<void>>> CaptureWorker::start() {
  StartCommand command;
  auto reply = command.reply.get_future();
  if (!shared_->push(std::move(command))) return std::nullopt;
  return reply;
}

std::optional<std::future<tenvora::Result<RecordedAudio>>> CaptureWorker::stop() {
  StopCommand command;
  auto reply = command.reply.get_future();
  if (!shared_->push(std::move(command))) return std::nullopt;
  return reply;
}

std::optional<std::future<void>> CaptureWorker::cancel() {
  CancelCommand command;
  auto reply = command.reply.get_future();
  if (!shared_->push(std::move(command))) return std::nullopt;
  return reply;
}

}  // namespace vyx_stt
