// The speech module: whisper.cpp with ggml and OpenBLAS, loaded by the engine the first time a
// transcription needs it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include <ggml-backend.h>
#include <whisper.h>

#include "tenvora/exception_text.hpp"
#include "vyx_stt/speech_module.hpp"

namespace vyx_stt {

namespace {

// The library's own log is dropped so that standard error keeps the shell's lines; its last
// error on this thread becomes the text of a failed step.
thread_local std::string last_library_error;

// Copies the text, since the pointer belongs to the library. A later error on the same thread
// replaces it, and one logged on another thread lands in that thread's own string.
void on_library_log(ggml_log_level level, const char* text, void*) {
  if (level == GGML_LOG_LEVEL_ERROR && text) last_library_error = text;
}

// The log callback is global to the library, so it is installed once; concurrent first callers
// wait here until it is in place.
void quiet_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(on_library_log, nullptr); });
}

// Falls back to the given text when nothing was logged. Log lines end in a newline, so "bad
// file\n" becomes "bad file" before it is joined to a message.
std::string library_error(std::string_view fallback) {
  std::string text = last_library_error.empty() ? std::string(fallback) : last_library_error;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Reads the model from an open descriptor the caller keeps, through a buffer: the library asks
// for each field and each of the vocabulary's tens of thousands of tokens on its own.
class FdReader {
 public:
  explicit FdReader(int fd) : fd_(fd), buffer_(kBuffer) {}

  static std::size_t read(void* self, void* out, std::size_t size) {
    return static_cast<FdReader*>(self)->take(static_cast<char*>(out), size);
  }
  static bool eof(void* self) { return static_cast<FdReader*>(self)->at_end_; }
  static void close(void*) {}

 private:
  static constexpr std::size_t kBuffer = 1 << 20;

  // Copies across refills until the request is met. With 10 bytes left in the buffer and 16 asked
  // for, it copies 10, refills, then copies 6. A count below the requested size means the input
  // ended or a read failed.
  std::size_t take(char* to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      if (next_ == filled_ && !refill()) break;
      const std::size_t n = std::min(size - done, filled_ - next_);
      std::memcpy(to + done, buffer_.data() + next_, n);
      next_ += n;
      done += n;
    }
    return done;
  }

  // Overwrites the buffer from its start, so it may run only once next_ has caught up with
  // filled_. An interrupted read is retried; end of file and a read error both set at_end_ and
  // look the same to the library.
  bool refill() {
    for (;;) {
      const auto n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        at_end_ = true;
        return false;
      }
      next_ = 0;
      filled_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t next_ = 0, filled_ = 0;
  bool at_end_ = false;
};

struct FreeContext {
  void operator()(whisper_context* c) const { whisper_free(c); }
};
struct FreeState {
  void operator()(whisper_state* s) const { whisper_free_state(s); }
};

// Runs one library step; an exception becomes its text.
template <typename Step>
auto guarded(Step step, std::string& error) -> decltype(step()) {
  try {
    return step();
  } catch (...) {
    error = tenvora::exception_text(std::current_exception());
    // An empty value is a null pointer for the two init steps but 0 for the recognition step, the
    // same as its success code. That caller must therefore look at the error text first.
    return {};
  }
}

// Loads the model afresh on each call, reading from the descriptor's current position, and frees
// it on return. Each step reports an exception's text if there was one, otherwise the library's
// last logged error, otherwise a fixed text.
tenvora::Result<std::string> recognise_with_library(int model_fd, std::span<const float> pcm16k) {
  quiet_library_once();
  // Text left by an earlier call on this thread would otherwise be reported as the cause of this
  // failure.
  last_library_error.clear();
  std::string thrown;

  FdReader reader(model_fd);
  whisper_model_loader loader{&reader, &FdReader::read, &FdReader::eof, &FdReader::close};
  auto context_params = whisper_context_default_params();
  context_params.use_gpu = false;
  context_params.flash_attn = false;
  context_params.gpu_device = 0;
  context_params.dtw_token_timestamps = false;
  std::unique_ptr<whisper_context, FreeContext> context(
      guarded([&] { return whisper_init_with_params_no_state(&loader, context_params); }, thrown));
  if (!context)
    return tenvora::fail("Could not load the local voice model: " +
                         (thrown.empty() ? library_error("the model could not be read") : thrown));

  // Made apart from the context so that its failure has its own message. Declared after the
  // context, it is destroyed before it.
  std::unique_ptr<whisper_state, FreeState> state(
      guarded([&] { return whisper_init_state(context.get()); }, thrown));
  if (!state)
    return tenvora::fail("Could not prepare transcription: " +
                         (thrown.empty() ? library_error("no state could be made") : thrown));

  auto params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.language = "en";
  params.translate = false;
  // The library prints nothing itself; the text is collected from the segments afterwards.
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.suppress_blank = true;
  const int ran = guarded(
      [&] {
        return whisper_full_with_state(context.get(), state.get(), params, pcm16k.data(),
                                       static_cast<int>(pcm16k.size()));
      },
      thrown);
  // Tested before the return code, because a step that threw also yields 0.
  if (!thrown.empty()) return tenvora::fail("Could not transcribe the recording: " + thrown);
  if (ran != 0)
    return tenvora::fail("Could not transcribe the recording: " +
                         library_error("recognition failed with code " + std::to_string(ran)));

  // The engine checks the joined text: one character may be split across two segments.
  std::string joined;
  const int segments = whisper_full_n_segments_from_state(state.get());
  // A null segment is skipped, as appending a null pointer to a string is undefined. With no
  // segments the result is an empty string, not an error.
  for (int i = 0; i < segments; ++i)
    if (const char* text = whisper_full_get_segment_text_from_state(state.get(), i)) joined += text;
  return joined;
}

// Keeps no members, so one const object can serve every caller; the context and state live inside
// each call.
class WhisperModule final : public SpeechModule {
 public:
  tenvora::Result<std::string> recognise(int model_fd,
                                         std::span<const float> pcm16k) const override {
    return recognise_with_library(model_fd, pcm16k);
  }

  std::vector<std::string> devices() const override {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < ggml_backend_dev_count(); ++i)
      names.emplace_back(ggml_backend_dev_name(ggml_backend_dev_get(i)));
    return names;
  }
};

}  // namespace

}  // namespace vyx_stt

// C linkage keeps the symbol name unmangled and default visibility exports it, so it can be looked
// up by name. The object is static: callers must not delete it, nor use it after the module is
// unloaded.
extern "C" __attribute__((visibility("default"))) const vyx_stt::SpeechModule*
vyx_stt_speech_module() {
  static const vyx_stt::WhisperModule module;
  return &module;
}
