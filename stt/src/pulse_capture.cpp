/*
 * Records from the default microphone through PulseAudio's threaded main loop. open connects, asks
 * the server for its default source and then for that source's format; start opens the record
 * stream and returns once audio flows. The callbacks run on the loop's thread and store their
 * results in Impl under mutex, while the calling thread waits on changed until the deadline. Audio
 * goes from on_read through append into the shared record buffer, up to its cap. Destruction
 * disconnects everything before it stops the loop.
 */
#include "vyx_stt/pulse_capture.hpp"

#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

namespace vyx_stt {

namespace {

constexpr pa_usec_t kFragment = 50'000;  // the server hands over about 50 ms at a time

std::string timed_out() {
  return "Could not open the microphone: the sound server did not answer in time.";
}

// Takes only the two native-endian formats. append relies on this: whatever is not F32 it reads as
// 16-bit integers.
std::optional<SampleFormat> format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_FLOAT32NE:
      return SampleFormat::F32;
    case PA_SAMPLE_S16NE:
      return SampleFormat::I16;
    default:
      return std::nullopt;
  }
}

// Holds the threaded main loop's lock for one scope.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// True for failure as well as success, so a wait ends early when the connection fails; the caller
// then checks which it was.
bool settled(pa_context_state_t state) {
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

}  // namespace

void report_stream_error(std::string_view text) {
  // The length is passed along because a string_view need not end in a null character.
  std::fprintf(stderr, "[vyx-stt] microphone stream error: %.*s\n", static_cast<int>(text.size()),
               text.data());
}

// What the callbacks write comes under `mutex`; the caller waits on `changed` without holding
// the main loop's lock, so every wait can end at its deadline.
struct PulseCapture::Impl {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  // The source's own format, given unchanged to the stream, so the blocks arrive in the layout
  // that config describes.
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::string source;
  InputConfig config;
  SharedRecordBuffer buffer;  // the audio thread's alone once recording started
  bool audio_seen = false;    // the audio thread's own

  std::mutex mutex;
  std::condition_variable changed;
  pa_context_state_t context_state = PA_CONTEXT_UNCONNECTED;
  pa_stream_state_t stream_state = PA_STREAM_UNCONNECTED;
  bool server_info_done = false;
  bool source_info_done = false;
  // Kept apart from source_info_done because the answer can also end without having named a
  // source.
  bool source_found = false;
  bool flowing = false;         // the first block of audio arrived
  bool live = false;            // recording started: failures now are stream errors
  bool error_reported = false;  // one line per recording

  ~Impl() {
    // Without a loop neither a context nor a stream was ever made.
    if (!loop) return;
    {
      LoopLock lock(loop);
      if (stream) {
        // The callbacks are removed before disconnecting, so the state changes this causes do not
        // reach an object that is being destroyed.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
      }
      if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
      }
    }
    // Stopping waits for the loop's thread, which needs the loop's lock to finish, so the lock is
    // released by the scope above.
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  // `ready` runs with `mutex` held and may read the guarded fields directly; calling `locked` from
  // it would deadlock. The result is false if the deadline passes with `ready` still false.
  template <typename Ready>
  bool wait(Deadline deadline, Ready ready) {
    std::unique_lock lock(mutex);
    return changed.wait_until(lock, deadline, ready);
  }

  // The plain auto return type copies the result, so no reference to a guarded field outlives the
  // lock.
  template <typename Read>
  auto locked(Read read) {
    std::lock_guard lock(mutex);
    return read();
  }

  void notify() {
    // Called with `mutex` held by the callback that changed something.
    changed.notify_all();
  }

  void stream_failed(const char* text) {
    // With `mutex` held.
    if (!live || error_reported) return;
    error_reported = true;
    report_stream_error(text);
  }

  std::string context_error() { return pa_strerror(pa_context_errno(context)); }

  static void on_context_state(pa_context* c, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    const auto state = pa_context_get_state(c);
    // The loop's thread already holds the loop's lock here and takes `mutex` second. Code that
    // holds `mutex` must therefore not take the loop's lock, or the two threads could block each
    // other.
    std::lock_guard lock(impl.mutex);
    impl.context_state = state;
    if (!PA_CONTEXT_IS_GOOD(state)) impl.stream_failed(pa_strerror(pa_context_errno(c)));
    impl.notify();
  }

  static void on_server_info(pa_context*, const pa_server_info* info, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    std::lock_guard lock(impl.mutex);
    // With no default source the name stays empty, which open reports as having no microphone.
    if (info && info->default_source_name) impl.source = info->default_source_name;
    impl.server_info_done = true;
    impl.notify();
  }

  static void on_source_info(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    std::lock_guard lock(impl.mutex);
    // A nonzero eol ends the answer, by completion or by error, and carries no source. The waiting
    // thread is woken only here, after the fields below have been filled.
    if (eol != 0) {
      impl.source_info_done = true;
      impl.notify();
      return;
    }
    if (!info) return;
    impl.spec = info->sample_spec;
    impl.map = info->channel_map;
    impl.source_found = true;
  }

  static void on_stream_state(pa_stream* s, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    const auto state = pa_stream_get_state(s);
    std::lock_guard lock(impl.mutex);
    impl.stream_state = state;
    // PulseAudio keeps the error code on the context, not on the stream.
    if (!PA_STREAM_IS_GOOD(state))
      impl.stream_failed(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    impl.notify();
  }

  static void on_read(pa_stream* s, std::size_t, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    // The flag belongs to this thread, so `mutex` is taken for the first block only and not for
    // each one after it.
    if (!impl.audio_seen) {
      impl.audio_seen = true;
      std::lock_guard lock(impl.mutex);
      impl.flowing = true;
      impl.notify();
    }
    // One callback may find several fragments waiting, so it takes them all.
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0) return;
      // With zero bytes there is no fragment to drop. A hole has a size but no data; it goes to
      // append and must be dropped like any other fragment.
      if (bytes == 0) return;
      impl.append(data, bytes);
      pa_stream_drop(s);
    }
  }

  // A block of the recording; no data means a hole in the stream, which is silence.
  void append(const void* data, std::size_t bytes) {
    auto guard = buffer->lock();
    // Without access to the record this block is left out, and on_read still drops it from the
    // stream.
    if (!guard) return;
    auto& record = **guard;
    std::size_t dropped = 0;
    // A hole of 1920 bytes in two-channel float audio is 1920 / 8 = 240 frames of silence, which
    // keeps later audio at its right time.
    if (!data)
      dropped = append_silence(record.samples, bytes / pa_frame_size(&spec), record.cap);
    else if (config.format == SampleFormat::F32)
      dropped =
          append_frames(record.samples, {static_cast<const float*>(data), bytes / sizeof(float)},
                        config.channels, record.cap);
    else
      dropped = append_frames(
          record.samples, {static_cast<const std::int16_t*>(data), bytes / sizeof(std::int16_t)},
          config.channels, record.cap);
    // The flag is part of the record, so the message appears once per record and not with each
    // dropped block.
    if (dropped > 0 && !record.cap_reported) {
      record.cap_reported = true;
      std::fprintf(stderr,
                   "[vyx-stt] the recording reached its length limit; later audio is dropped\n");
    }
  }
};

PulseCapture::PulseCapture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PulseCapture::~PulseCapture() = default;

const InputConfig& PulseCapture::config() const {
  return impl_->config;
}

tenvora::Result<std::unique_ptr<PulseCapture>> PulseCapture::open(Deadline deadline) {
  // From here an early return destroys impl, whose destructor undoes whatever has been set up so
  // far.
  auto impl = std::make_unique<Impl>();
  Impl& p = *impl;
  p.loop = pa_threaded_mainloop_new();
  if (!p.loop) return tenvora::fail("Could not open the microphone: no audio main loop.");
  if (pa_threaded_mainloop_start(p.loop) < 0) {
    // A loop that did not start is freed here and cleared, so the destructor does not try to lock
    // or stop it.
    pa_threaded_mainloop_free(p.loop);
    p.loop = nullptr;
    return tenvora::fail("Could not open the microphone: no audio main loop.");
  }

  int connected;
  {
    // The loop's thread is running by now, so the context may be touched only under its lock. A
    // return inside this scope unlocks before impl is destroyed.
    LoopLock lock(p.loop);
    p.context = pa_context_new(pa_threaded_mainloop_get_api(p.loop), "Tenvora dictation");
    if (!p.context) return tenvora::fail("Could not open the microphone: no audio context.");
    pa_context_set_state_callback(p.context, &Impl::on_context_state, &p);
    // If no sound server is running, none is started; the connection fails instead.
    connected = pa_context_connect(p.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  }
  if (connected < 0) return tenvora::fail(std::string(kNoMicrophone));
  if (!p.wait(deadline, [&] { return settled(p.context_state); }))
    return tenvora::fail(timed_out());
  if (p.locked([&] { return p.context_state; }) != PA_CONTEXT_READY)
    return tenvora::fail(std::string(kNoMicrophone));

  // Sends one request and waits for its answer. `start` issues it under the loop's lock, and
  // `done` reads, under `mutex`, the flag its callback sets. A lost connection ends the wait as
  // well.
  const auto ask = [&](auto start, auto done) -> std::optional<std::string> {
    {
      LoopLock lock(p.loop);
      pa_operation* op = start();
      if (!op) return "Could not open the microphone: " + p.context_error();
      // This gives up only our reference; the request goes on and its callback still comes.
      pa_operation_unref(op);
    }
    if (!p.wait(deadline, [&] { return done() || !PA_CONTEXT_IS_GOOD(p.context_state); }))
      return timed_out();
    // An answer that arrived before the connection broke still counts.
    if (!p.locked(done)) return std::string(kNoMicrophone);  // the server went away
    return std::nullopt;
  };
  if (auto error =
          ask([&] { return pa_context_get_server_info(p.context, &Impl::on_server_info, &p); },
              [&] { return p.server_info_done; }))
    return tenvora::fail(std::move(*error));
  // The callbacks are done with these fields once their request ended.
  if (p.locked([&] { return p.source.empty(); })) return tenvora::fail(std::string(kNoMicrophone));
  if (auto error = ask(
          [&] {
            return pa_context_get_source_info_by_name(p.context, p.source.c_str(),
                                                      &Impl::on_source_info, &p);
          },
          [&] { return p.source_info_done; }))
    return tenvora::fail(std::move(*error));
  if (!p.locked([&] { return p.source_found; })) return tenvora::fail(std::string(kNoMicrophone));

  const auto format = format_of(p.spec.format);
  if (!format)
    return tenvora::fail(std::string("Unsupported microphone sample format: ") +
                         pa_sample_format_to_string(p.spec.format));
  if (p.spec.rate == 0)
    return tenvora::fail("Could not open the microphone: the default input reports 0 Hz.");
  p.config = InputConfig{*format, p.spec.channels, p.spec.rate};
  return std::unique_ptr<PulseCapture>(new PulseCapture(std::move(impl)));
}

tenvora::Result<void> PulseCapture::start(SharedRecordBuffer buffer, Deadline deadline) {
  Impl& p = *impl_;
  // Set before the stream exists, because on_read uses it from the first block.
  p.buffer = std::move(buffer);
  int connected;
  {
    LoopLock lock(p.loop);
    p.stream = pa_stream_new(p.context, "Dictation", &p.spec, &p.map);
    if (!p.stream) return tenvora::fail("Could not create microphone stream: " + p.context_error());
    // Both callbacks are in place before connecting, so neither a state change nor the first block
    // is missed.
    pa_stream_set_state_callback(p.stream, &Impl::on_stream_state, &p);
    pa_stream_set_read_callback(p.stream, &Impl::on_read, &p);
    pa_buffer_attr attr;
    // The value -1 leaves a limit to the server. Only the fragment size is chosen here: 50 ms of
    // two-channel float audio at 48,000 Hz is 2400 frames of 8 bytes, or 19,200 bytes.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &p.spec));
    connected =
        pa_stream_connect_record(p.stream, p.source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY);
    if (connected < 0)
      return tenvora::fail("Could not start microphone recording: " + p.context_error());
  }
  // Ready, and audio arrives: a server may take a moment after the stream is ready, and what is
  // said meanwhile would be lost while the page already shows a recording.
  const auto started = [&] {
    // A failed stream ends the wait too, so the state is examined again below.
    return !PA_STREAM_IS_GOOD(p.stream_state) || (p.stream_state == PA_STREAM_READY && p.flowing);
  };
  if (!p.wait(deadline, started)) return tenvora::fail(timed_out());
  // Checking the state and setting `live` happen under one lock. A failure before this is returned
  // by start, and one after it is logged by stream_failed, so none falls between the two.
  const bool ready = p.locked([&] {
    p.live = p.stream_state == PA_STREAM_READY;
    return p.live;
  });
  if (!ready) {
    // Reading the context's error needs the loop's lock, taken only after `mutex` has been
    // released.
    LoopLock loop(p.loop);
    return tenvora::fail("Could not start microphone recording: " + p.context_error());
  }
  return {};
}

}  // namespace vyx_stt
