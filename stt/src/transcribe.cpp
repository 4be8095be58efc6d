#include "vyx_stt/transcribe.hpp"

#include <algorithm>

#include "vyx_stt/marker.hpp"
#include "vyx_stt/modules.hpp"

namespace vyx_stt {

namespace {

// Unicode White_Space.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char32_t decode(std::string_view bytes) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return b0;
  char32_t c = b0 & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) c = (c << 6) | (bytes[i] & 0x3F);
  return c;
}

std::size_t lead_length(unsigned char b) {
  return b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    const auto n = std::min(lead_length(static_cast<unsigned char>(text.front())), text.size());
    if (!is_space(decode(text.substr(0, n)))) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_space(decode(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return std::string(text);
}

tenvora::Result<std::string> transcribe(int model_fd, std::span<const float> pcm16k) {
  auto module = speech_module();
  if (!module)
    return tenvora::fail("Could not load the local voice model: the speech engine is missing (" +
                         module.error() + ").");
  auto joined = (*module)->recognise(model_fd, pcm16k);
  if (!joined) return joined;
  if (!valid_utf8(*joined))
    return tenvora::fail("Could not read the transcript: the text is not valid UTF-8.");
  return trim_unicode_space(*joined);
}

std::vector<std::string> speech_devices() {
  auto module = speech_module();
  return module ? (*module)->devices() : std::vector<std::string>{};
}

}  // namespace vyx_stt
