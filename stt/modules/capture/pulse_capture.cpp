// The capture module: the default input of the default PulseAudio server (PULSE_SERVER honoured,
// never spawned), recorded as 32-bit floats at its own rate and channel count.
#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "record_spec.hpp"
#include "vyx_stt/capture_module.hpp"

namespace vyx_stt {

namespace {

// With 48,000 Hz stereo floats this comes to 2,400 frames of 8 bytes, a fragment of 19,200 bytes.
constexpr pa_usec_t kFragment = 50'000;  // the server hands over about 50 ms at a time

std::string timed_out() {
  return "Could not open the microphone: the sound server did not answer in time.";
}

// The line a failing stream prints.
void report_stream_error(std::string_view text) {
  // A string view need not end in a zero byte, so the length is passed as the precision, which
  // printf takes as an int.
  std::fprintf(stderr, "[vyx-stt] microphone stream error: %.*s\n", static_cast<int>(text.size()),
               text.data());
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

// The steps between connecting and ready count as good but not settled. The initial unconnected
// state does count as settled, so a wait relies on the connect call having already reported
// "connecting" through the state callback.
bool settled(pa_context_state_t state) {
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

// What the callbacks write comes under `mutex`; the caller waits on `changed` without holding
// the main loop's lock, so every wait can end at its deadline.
class PulseStream final : public CaptureStream {
 public:
  ~PulseStream() override {
    // There is no loop when connect never ran or could not start one, and then there is nothing
    // else to release.
    if (!loop) return;
    {
      LoopLock lock(loop);
      if (stream) {
        // Callbacks go before the disconnect: the terminated state it causes is not a good one and
        // would otherwise be printed as a stream error.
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
    // Stopping joins the loop's thread, which may need the loop lock to finish, so the lock's
    // scope has to end first.
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  const InputConfig& config() const override { return input; }
  tenvora::Result<void> start(AudioSink& sink, Deadline deadline) override;
  tenvora::Result<void> connect(Deadline deadline);

 private:
  template <typename Ready>
  bool wait(Deadline deadline, Ready ready) {
    std::unique_lock lock(mutex);
    // False means the deadline passed with the condition still unmet. The condition is tested
    // before sleeping, so an answer that is already there counts even when the deadline is over.
    return changed.wait_until(lock, deadline, ready);
  }

  template <typename Read>
  auto locked(Read read) {
    std::lock_guard lock(mutex);
    return read();
  }

  // Before recording is live, failures reach the caller through the results of connect and start,
  // so nothing is printed. A lost server can fail both context and stream, and the flag keeps that
  // to one line.
  void stream_failed(const char* text) {
    // With `mutex` held.
    if (!live || error_reported) return;
    error_reported = true;
    report_stream_error(text);
  }

  // Call with the loop lock held, because the loop thread can change the context's last error.
  std::string context_error() { return pa_strerror(pa_context_errno(context)); }

  static void on_context_state(pa_context* c, void* self) {
    auto& p = *static_cast<PulseStream*>(self);
    const auto state = pa_context_get_state(c);
    std::lock_guard lock(p.mutex);
    p.context_state = state;
    if (!PA_CONTEXT_IS_GOOD(state)) p.stream_failed(pa_strerror(pa_context_errno(c)));
    p.changed.notify_all();
  }

  static void on_server_info(pa_context*, const pa_server_info* info, void* self) {
    auto& p = *static_cast<PulseStream*>(self);
    std::lock_guard lock(p.mutex);
    // The info is valid only during the callback, so the name is copied. Without a default source
    // the name stays empty, which connect reports as no microphone.
    if (info && info->default_source_name) p.source = info->default_source_name;
    p.server_info_done = true;
    p.changed.notify_all();
  }

  static void on_source_info(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto& p = *static_cast<PulseStream*>(self);
    std::lock_guard lock(p.mutex);
    // The server sends the matching entry first and then a call with a non-zero end mark, negative
    // on failure. Both kinds of end finish the request; only source_found tells whether an entry
    // came.
    if (eol != 0) {
      p.source_info_done = true;
      p.changed.notify_all();
      return;
    }
    if (!info) return;
    p.source_spec = info->sample_spec;
    p.map = info->channel_map;
    p.source_found = true;
  }

  static void on_stream_state(pa_stream* s, void* self) {
    auto& p = *static_cast<PulseStream*>(self);
    const auto state = pa_stream_get_state(s);
    std::lock_guard lock(p.mutex);
    p.stream_state = state;
    if (!PA_STREAM_IS_GOOD(state))
      p.stream_failed(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    p.changed.notify_all();
  }

  // On the audio thread: each piece goes straight to the sink, which copies nothing further.
  static void on_read(pa_stream* s, std::size_t, void* self) {
    // Runs without the mutex: the sink and the sample spec were set before the stream was created
    // and do not change while it records.
    auto& p = *static_cast<PulseStream*>(self);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // With an error or an empty buffer nothing was taken, so there is nothing to drop.
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      // Data is counted in interleaved samples, a hole in frames: 19,200 missing bytes of stereo
      // floats are 2,400 frames of silence. A hole must be dropped like data, or the next peek
      // would return it again.
      if (data)
        p.sink->frames({static_cast<const float*>(data), bytes / sizeof(float)});
      else
        p.sink->silence(bytes / pa_frame_size(&p.spec));  // a hole in the stream
      pa_stream_drop(s);
    }
  }

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  // source_spec keeps what the server reported, for naming the format in an error; spec is what
  // the stream asks for.
  pa_sample_spec source_spec{};
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::string source;
  InputConfig input;
  AudioSink* sink = nullptr;  // set before the stream exists

  // Callbacks take this while the loop lock is already held, so never take the loop lock while
  // holding it, or the two threads could deadlock.
  std::mutex mutex;
  std::condition_variable changed;
  pa_context_state_t context_state = PA_CONTEXT_UNCONNECTED;
  pa_stream_state_t stream_state = PA_STREAM_UNCONNECTED;
  bool server_info_done = false;
  bool source_info_done = false;
  bool source_found = false;
  bool live = false;            // recording started: failures now are stream errors
  bool error_reported = false;  // one line per recording
};

tenvora::Result<void> PulseStream::connect(Deadline deadline) {
  loop = pa_threaded_mainloop_new();
  if (!loop) return tenvora::fail("Could not open the microphone: no audio main loop.");
  if (pa_threaded_mainloop_start(loop) < 0) {
    // Freed here and set to null, so that the destructor does not try to stop a loop that never
    // ran.
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
    return tenvora::fail("Could not open the microphone: no audio main loop.");
  }

  int connected;
  {
    LoopLock lock(loop);
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Tenvora dictation");
    if (!context) return tenvora::fail("Could not open the microphone: no audio context.");
    pa_context_set_state_callback(context, &on_context_state, this);
    connected = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  }
  if (connected < 0) return tenvora::fail(std::string(kNoMicrophone));
  // A refused connection also ends this wait, so the state is checked again afterwards to tell it
  // from success.
  if (!wait(deadline, [&] { return settled(context_state); })) return tenvora::fail(timed_out());
  if (locked([&] { return context_state; }) != PA_CONTEXT_READY)
    return tenvora::fail(std::string(kNoMicrophone));

  const auto ask = [&](auto start, auto done) -> std::optional<std::string> {
    {
      LoopLock lock(loop);
      pa_operation* op = start();
      if (!op) return "Could not open the microphone: " + context_error();
      // This gives up only our reference; the request goes on and its callback still arrives.
      pa_operation_unref(op);
    }
    // A lost connection ends the wait too, since the reply would then never come and the caller
    // would sit out the whole deadline.
    if (!wait(deadline, [&] { return done() || !PA_CONTEXT_IS_GOOD(context_state); }))
      return timed_out();
    if (!locked(done)) return std::string(kNoMicrophone);  // the server went away
    return std::nullopt;
  };
  if (auto error = ask([&] { return pa_context_get_server_info(context, &on_server_info, this); },
                       [&] { return server_info_done; }))
    return tenvora::fail(std::move(*error));
  // The callbacks are done with these fields once their request ended.
  if (locked([&] { return source.empty(); })) return tenvora::fail(std::string(kNoMicrophone));
  if (auto error = ask(
          [&] {
            return pa_context_get_source_info_by_name(context, source.c_str(), &on_source_info,
                                                      this);
          },
          [&] { return source_info_done; }))
    return tenvora::fail(std::move(*error));
  if (!locked([&] { return source_found; })) return tenvora::fail(std::string(kNoMicrophone));

  auto wanted = record_spec_for(source_spec);
  if (!wanted) return std::move(wanted).take_error();
  spec = *wanted;
  // The source's own channel positions, when they describe its channels.
  if (!pa_channel_map_compatible(&map, &spec))
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  input = InputConfig{spec.channels, spec.rate};
  return {};
}

tenvora::Result<void> PulseStream::start(AudioSink& to, Deadline deadline) {
  // Only the address is kept, so the sink must outlive this object. Call start once, after connect
  // succeeded.
  sink = &to;
  int connected;
  {
    LoopLock lock(loop);
    stream = pa_stream_new(context, "Dictation", &spec, &map);
    if (!stream) return tenvora::fail("Could not create microphone stream: " + context_error());
    pa_stream_set_state_callback(stream, &on_stream_state, this);
    pa_stream_set_read_callback(stream, &on_read, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // All ones leaves a value to the server; these three concern playback only.
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
    // The latency flag makes the server fit the source's own latency to the fragment size, so that
    // pieces arrive about that often.
    connected = pa_stream_connect_record(stream, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY);
    if (connected < 0)
      return tenvora::fail("Could not start microphone recording: " + context_error());
  }
  // Ready is enough: a quiet or idle source may send nothing for a while, and whatever it sends
  // from then on reaches the sink.
  const auto settled_stream = [&] {
    return stream_state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(stream_state);
  };
  if (!wait(deadline, settled_stream)) return tenvora::fail(timed_out());
  // The state is read and live is set under one lock, so a failure is either returned from here or
  // printed by the callback, never lost between them.
  const bool ready = locked([&] {
    live = stream_state == PA_STREAM_READY;
    return live;
  });
  if (ready) return {};
  LoopLock loop_lock(loop);
  if (pa_context_errno(context) == PA_ERR_NOTSUPPORTED) {
    const char* name = pa_sample_format_to_string(source_spec.format);
    return tenvora::fail(std::string("Unsupported microphone sample format: ") +
                         (name ? name : "invalid"));
  }
  return tenvora::fail("Could not start microphone recording: " + context_error());
}

class PulseModule final : public CaptureModule {
 public:
  tenvora::Result<std::unique_ptr<CaptureStream>> open(Deadline deadline) const override {
    // When connect fails, the stream is destroyed on return and its destructor releases whatever
    // had been set up by then.
    auto stream = std::make_unique<PulseStream>();
    if (auto connected = stream->connect(deadline); !connected)
      return std::move(connected).take_error();
    return std::unique_ptr<CaptureStream>(std::move(stream));
  }
};

}  // namespace

}  // namespace vyx_stt

// C linkage keeps the name unmangled, so the loader can look it up as plain text. The module
// object is static and stays owned here; callers must not delete it.
extern "C" __attribute__((visibility("default"))) const vyx_stt::CaptureModule*
vyx_stt_capture_module() {
  static const vyx_stt::PulseModule module;
  return &module;
}
