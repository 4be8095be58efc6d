/*
 * Writes flat JSON objects without whitespace, appending one member at a time to a single buffer.
 * Each typed call writes the key through key(), then its value, and returns the object for
 * chaining; finish closes the text and hands it over.
 */
#include "tenvora_remote/protocol/json.hpp"

#include <array>

namespace tenvora_remote::protocol {

namespace {

// Bytes written as they are: everything but controls, the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> table{};
  // Starting at 0x20 leaves control bytes false. Bytes from 0x80 up are true, so UTF-8 sequences
  // pass through unchanged.
  for (int c = 0x20; c < 256; ++c) table[c] = c != '"' && c != '\\';
  return table;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto plain = [](unsigned char c) { return kPlain[c]; };
  // Room for the text and its two quotes; escapes may still make the string grow.
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of characters written as they are go in with one append.
    std::size_t run = i;
    while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text, i, run - i);
    if (run == text.size()) break;
    auto c = static_cast<unsigned char>(text[run]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    i = run + 1;
  }
  out += '"';
}

void CompactObject::key(std::string_view key) {
  // Anything beyond the first character means a member was already written, so a comma is due.
  if (out_.size() > 1) out_ += ',';
  append_json_string(out_, key);
  out_ += ':';
}

CompactObject& CompactObject::text(std::string_view k, std::string_view value) {
  key(k);
  append_json_string(out_, value);
  return *this;
}

CompactObject& CompactObject::integer(std::string_view k, std::uint64_t value) {
  key(k);
  out_ += std::to_string(value);
  return *this;
}

CompactObject& CompactObject::flag(std::string_view k, bool value) {
  key(k);
  out_ += value ? "true" : "false";
  return *this;
}

// Moves the buffer out, so the object must not be written to afterwards.
std::string CompactObject::finish() {
  out_ += '}';
  return std::move(out_);
}

}  // namespace tenvora_remote::protocol
