#include "vyx_stt/capture_worker.hpp"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <semaphore>
#include <thread>
#include <variant>

#include "tenvora/exception_text.hpp"
#include "vyx_stt/capture_module.hpp"
#include "vyx_stt/dictation.hpp"
#include "vyx_stt/modules.hpp"

namespace vyx_stt {

// Named rather than anonymous: the worker's shared state holds them.
namespace worker_parts {

struct StartCommand {
  std::shared_ptr<PendingStart> reply;
};
struct StopCommand {
  std::promise<tenvora::Result<std::shared_ptr<RecordBlocks>>> reply;
};
struct CancelCommand {
  std::promise<void> reply;
};
using Command = std::variant<StartCommand, StopCommand, CancelCommand>;

// Hands the stream's audio to the blocks on the audio thread; says once that the length limit
// drops what comes after it.
class BlockSink final : public AudioSink {
 public:
  BlockSink(std::shared_ptr<RecordBlocks> blocks, std::uint32_t channels)
      : blocks_(std::move(blocks)), channels_(channels) {}

  void frames(std::span<const float> interleaved) noexcept override {
    note(blocks_->write(interleaved, channels_));
  }
  void silence(std::size_t frames) noexcept override { note(blocks_->write_silence(frames)); }

 private:
  void note(std::size_t dropped) {
    if (dropped == 0 || cap_reported_) return;
    cap_reported_ = true;
    std::fprintf(stderr,
                 "[vyx-stt] the recording reached its length limit; later audio is dropped\n");
  }

  std::shared_ptr<RecordBlocks> blocks_;
  std::uint32_t channels_;
  bool cap_reported_ = false;  // the audio thread's own
};

// The worker's live capture. The stream is destroyed first, so nothing reaches the sink after.
struct Recording {
  std::shared_ptr<RecordBlocks> blocks;
  std::unique_ptr<BlockSink> sink;
  std::unique_ptr<CaptureStream> stream;
};

// A reply nobody waits for any more is dropped.
template <typename Promise, typename... Value>
void answer(Promise& reply, Value&&... value) {
  try {
    reply.set_value(std::forward<Value>(value)...);
  } catch (const std::future_error&) {
  }
}

}  // namespace worker_parts

std::optional<tenvora::Result<void>> PendingStart::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (answered_.wait_for(lock, limit, [&] { return state_ == State::Answered; }))
    return std::move(result_);
  state_ = State::Withdrawn;
  return std::nullopt;
}

bool PendingStart::withdrawn() {
  std::lock_guard lock(mutex_);
  return state_ == State::Withdrawn;
}

struct CaptureWorker::Shared {
  using Command = worker_parts::Command;
  using StartCommand = worker_parts::StartCommand;
  using StopCommand = worker_parts::StopCommand;
  using CancelCommand = worker_parts::CancelCommand;
  using Recording = worker_parts::Recording;

  RecordingFlag recording_flag;
  SharedLevelSource level_source;
  CaptureLimits limits;

  std::mutex mutex;
  // Each command on the heap: moving one out of the queue by value, GCC 12 at -O2 reads an
  // alternative it does not hold (-Wuninitialized).
  std::deque<std::unique_ptr<Command>> queue;
  bool closed = false;
  // One release per command and per block the live recording took; the audio thread releases
  // without ever waiting.
  std::counting_semaphore<> wakeups{0};

  // Only the worker thread touches this.
  std::optional<Recording> recording;

  bool push(Command command) {
    {
      std::lock_guard lock(mutex);
      if (closed) return false;
      queue.push_back(std::make_unique<Command>(std::move(command)));
    }
    wakeups.release();
    return true;
  }

  // The next command, or nothing once the engine is gone and every command was served.
  std::unique_ptr<Command> next() {
    for (;;) {
      wakeups.acquire();
      if (recording) recording->blocks->refill();
      std::lock_guard lock(mutex);
      if (!queue.empty()) {
        std::unique_ptr<Command> command = std::move(queue.front());
        queue.pop_front();
        return command;
      }
      if (closed) return nullptr;
    }
  }

  void set_level_source(std::optional<LevelSource> value) {
    if (auto guard = level_source->lock()) **guard = std::move(value);
  }

  void set_recording(bool value) {
    if (auto guard = recording_flag->lock()) **guard = value;
  }

  void start(PendingStart& pending) {
    const auto refuse = [&](std::string text) {
      pending.answer(tenvora::fail(std::move(text)), [] {});
    };
    if (recording) return refuse("Dictation is already recording.");
    // Withdrawn while it waited in the queue: the microphone is not touched.
    if (pending.withdrawn()) return;
    auto module = capture_module();
    if (!module)
      return refuse("Could not open the microphone: the audio library could not be loaded (" +
                    module.error() + ").");
    const auto deadline = std::chrono::steady_clock::now() + limits.server_wait;
    auto stream = (*module)->open(deadline);
    if (!stream) return refuse(std::move(stream).take_error().message);
    const InputConfig input = (*stream)->config();
    Recording live;
    live.blocks = std::make_shared<RecordBlocks>(input.rate, limits.max_recording_seconds,
                                                 [this] { wakeups.release(); });
    live.sink = std::make_unique<worker_parts::BlockSink>(live.blocks, input.channels);
    live.stream = std::move(*stream);
    if (auto started = live.stream->start(*live.sink, deadline); !started)
      return refuse(std::move(started).take_error().message);
    // A caller that gave up meanwhile was told the start failed: `live` closes the stream here.
    pending.answer(tenvora::Result<void>(), [&] {
      set_level_source(LevelSource{live.blocks});
      recording = std::move(live);
      set_recording(true);
    });
  }

  tenvora::Result<std::shared_ptr<RecordBlocks>> stop() {
    set_level_source(std::nullopt);
    std::optional<Recording> taken = std::exchange(recording, std::nullopt);
    set_recording(false);
    if (!taken) return tenvora::fail("Dictation is not recording.");
    taken->stream.reset();
    return std::move(taken->blocks);
  }

  void cancel() {
    set_level_source(std::nullopt);
    recording.reset();
    set_recording(false);
  }

  void serve(Command& command) {
    if (auto* start_command = std::get_if<StartCommand>(&command)) {
      start(*start_command->reply);
    } else if (auto* stop_command = std::get_if<StopCommand>(&command)) {
      worker_parts::answer(stop_command->reply, stop());
    } else {
      cancel();
      worker_parts::answer(std::get<CancelCommand>(command).reply);
    }
  }

  void fail(Command& command, const std::string& text) {
    if (auto* start_command = std::get_if<StartCommand>(&command))
      start_command->reply->answer(tenvora::fail(text), [] {});
    else if (auto* stop_command = std::get_if<StopCommand>(&command))
      worker_parts::answer(stop_command->reply,
                           tenvora::Result<std::shared_ptr<RecordBlocks>>(tenvora::fail(text)));
    else
      worker_parts::answer(std::get<CancelCommand>(command).reply);
  }

  static void run(std::shared_ptr<Shared> self) {
    while (auto command = self->next()) {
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
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->wakeups.release();
}

std::shared_ptr<PendingStart> CaptureWorker::start() {
  auto pending = std::make_shared<PendingStart>();
  if (!shared_->push(worker_parts::StartCommand{pending})) return nullptr;
  return pending;
}

std::optional<std::future<tenvora::Result<std::shared_ptr<RecordBlocks>>>> CaptureWorker::stop() {
  worker_parts::StopCommand command;
  auto reply = command.reply.get_future();
  if (!shared_->push(std::move(command))) return std::nullopt;
  return reply;
}

std::optional<std::future<void>> CaptureWorker::cancel() {
  worker_parts::CancelCommand command;
  auto reply = command.reply.get_future();
  if (!shared_->push(std::move(command))) return std::nullopt;
  return reply;
}

}  // namespace vyx_stt
