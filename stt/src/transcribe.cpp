/*
 * Turns 16 kHz mono samples into English text with whisper.cpp on the CPU. transcribe() loads the
 * model through FdReader, makes a state, runs recognition, joins the segments, checks the UTF-8
 * and trims the ends. Each of the three library steps runs inside guarded(), so it can fail by an
 * exception or by its result. The message then comes from the exception if there was one, else
 * from the last error the library logged on this thread, else from a fixed text.
 */
#include "vyx_stt/transcribe.hpp"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>

#include <whisper.h>

#include "tenvora/exception_text.hpp"
#include "vyx_stt/marker.hpp"

namespace vyx_stt {

namespace {

// The library's own log is dropped so that standard error keeps the shell's lines; its last
// error on this thread becomes the text of a failed step.
thread_local std::string last_library_error;

void on_library_log(ggml_log_level level, const char* text, void*) {
  if (level == GGML_LOG_LEVEL_ERROR && text) last_library_error = text;
}

// The log callback is global to the library, so it is set once per process, however many threads
// transcribe.
void quiet_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(on_library_log, nullptr); });
}

// Trailing newlines and spaces are cut because the text ends up inside a message.
std::string library_error(std::string_view fallback) {
  std::string text = last_library_error.empty() ? std::string(fallback) : last_library_error;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Reads the model from an open descriptor the caller keeps.
struct FdReader {
  // Reading starts at the descriptor's current position and moves it, so the caller must hand it
  // over placed at the start of the model.
  int fd;
  bool at_end = false;

  static std::size_t read(void* self, void* out, std::size_t size) {
    auto& r = *static_cast<FdReader*>(self);
    auto* to = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < size) {
      const auto n = ::read(r.fd, to + done, size - done);
      // A signal interrupted the read before any data came; that is not the end of the file.
      if (n < 0 && errno == EINTR) continue;
      // End of file and a read error are treated alike: the library gets a short count and eof()
      // turns true.
      if (n <= 0) {
        r.at_end = true;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
  static bool eof(void* self) { return static_cast<FdReader*>(self)->at_end; }
  static void close(void*) {}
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
    // The empty value is null for a pointer but 0 for an int, so a caller whose step returns an
    // int must look at error before the result.
    return {};
  }
}

// Unicode White_Space.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Expects one whole character of 1 to 4 bytes. The shift leaves the payload bits of the lead byte:
// for E2 80 83 the mask is 0x0F, and 2, 0 and 3 combine to U+2003, an em space.
char32_t decode(std::string_view bytes) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return b0;
  char32_t c = b0 & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) c = (c << 6) | (bytes[i] & 0x3F);
  return c;
}

// Any byte outside the first three patterns counts as 4, which is why the caller limits the length
// to the text that is left.
std::size_t lead_length(unsigned char b) {
  return b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
}

}  // namespace

// Works on whole characters, since a space such as U+3000 takes three bytes. Text of nothing but
// spaces comes back empty.
std::string trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    const auto n = std::min(lead_length(static_cast<unsigned char>(text.front())), text.size());
    if (!is_space(decode(text.substr(0, n)))) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Steps back over continuation bytes (binary 10xxxxxx) to the lead byte of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_space(decode(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return std::string(text);
}

tenvora::Result<std::string> transcribe(int model_fd, std::span<const float> pcm16k) {
  quiet_library_once();
  // The thread may still hold an error from an earlier run, which would otherwise explain a new
  // failure.
  last_library_error.clear();
  std::string thrown;

  FdReader reader{model_fd};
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

  // Declared after the context, so it is destroyed before it.
  std::unique_ptr<whisper_state, FreeState> state(
      guarded([&] { return whisper_init_state(context.get()); }, thrown));
  if (!state)
    return tenvora::fail("Could not prepare transcription: " +
                         (thrown.empty() ? library_error("no state could be made") : thrown));

  auto params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.language = "en";
  params.translate = false;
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
  // Must come before the test of ran: after an exception ran is 0, which looks like success.
  if (!thrown.empty()) return tenvora::fail("Could not transcribe the recording: " + thrown);
  if (ran != 0)
    return tenvora::fail("Could not transcribe the recording: " +
                         library_error("recognition failed with code " + std::to_string(ran)));

  // One character may be split across two segments: the joined text is checked once.
  std::string joined;
  // No segments leave joined empty, and an empty transcript is returned as a success.
  const int segments = whisper_full_n_segments_from_state(state.get());
  for (int i = 0; i < segments; ++i)
    if (const char* text = whisper_full_get_segment_text_from_state(state.get(), i)) joined += text;
  if (!valid_utf8(joined))
    return tenvora::fail("Could not read the transcript: the text is not valid UTF-8.");
  return trim_unicode_space(joined);
}

}  // namespace vyx_stt
