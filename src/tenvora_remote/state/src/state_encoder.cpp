/*
 * Writes a state as indented JSON with the keys that decode_state reads. encode_state drives one
 * PrettyWriter through the whole document, and write_device and write_task add their objects to
 * it. The writer places commas, line breaks and indentation by tracking the depth and whether a
 * sibling came before; it does not check the order of calls, so callers must open, name and close
 * things correctly. FramePlacement decides whether pending frames appear in the text or an empty
 * array stands in their place.
 */
#include <cstdio>

#include "tenvora_remote/state/state_codec.hpp"

namespace tenvora_remote {

namespace {

// Pretty JSON with two spaces per level; keys are written in the order they are added.
class PrettyWriter {
 public:
  std::string take() { return std::move(out_); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void open_array() { open('['); }
  void close_array() { close(']'); }

  // A value must follow at once, since the key ends with a colon and the value adds no line break
  // of its own.
  void key(std::string_view name) {
    next_line();
    string(name);
    out_ += ": ";
  }
  // An element of an array starts on a line of its own.
  void element() { next_line(); }

  void text(std::string_view value) { string(value); }
  void integer(std::uint64_t value) { out_ += std::to_string(value); }
  void flag(bool value) { out_ += value ? "true" : "false"; }
  void null() { out_ += "null"; }
  void optional_text(const std::optional<std::string>& value) {
    if (value)
      text(*value);
    else
      null();
  }
  void optional_integer(const std::optional<std::uint64_t>& value) {
    if (value)
      integer(*value);
    else
      null();
  }

  // An empty list is written as [] here because open and close would put a line break between the
  // brackets. The callback must write exactly one value, as element has already placed the comma
  // and the indentation.
  template <typename T, typename Each>
  void array(const std::vector<T>& items, Each each) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    open_array();
    for (const T& item : items) {
      element();
      each(item);
    }
    close_array();
  }

 private:
  void open(char c) {
    out_ += c;
    ++depth_;
    first_ = true;
  }
  // first_ becomes false because the closed object or array is itself an earlier sibling for what
  // follows in its parent, which therefore needs a comma.
  void close(char c) {
    --depth_;
    out_ += '\n';
    out_.append(2 * depth_, ' ');
    out_ += c;
    first_ = false;
  }
  void next_line() {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '\n';
    out_.append(2 * depth_, ' ');
  }
  // Runs of characters that need no escape are copied whole: pending frames are long.
  void string(std::string_view value) {
    out_ += '"';
    // Start of the run not yet copied. In a"b the quote at index 1 flushes a, writes the escape
    // and moves plain to 2; the tail b is copied after the loop.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Without the cast, UTF-8 bytes would be negative where char is signed and would be escaped
      // as control characters; as it is they are copied unchanged.
      const auto c = static_cast<unsigned char>(value[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(value.data() + plain, i - plain);
      escape(c);
      plain = i + 1;
    }
    out_.append(value.data() + plain, value.size() - plain);
    out_ += '"';
  }
  void escape(unsigned char c) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\r':
        out_ += "\\r";
        break;
      default: {
        char escaped[7];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out_ += escaped;
      }
    }
  }

  std::string out_;
  std::size_t depth_ = 0;
  bool first_ = true;
};

void write_strings(PrettyWriter& w, const std::vector<std::string>& items) {
  w.array(items, [&](const std::string& item) { w.text(item); });
}

// Keys written here and in write_task need an entry in the decoder's tables, because read_record
// refuses unknown ones. The comma operator guarantees that the key is written before its value.
void write_device(PrettyWriter& w, const PersistedDevice& d, FramePlacement frames) {
  w.open_object();
  w.key("route_id"), w.text(d.route_id);
  w.key("name"), w.text(d.name);
  w.key("platform"), w.text(d.platform);
  w.key("app_version"), w.text(d.app_version);
  w.key("paired_at_ms"), w.integer(d.paired_at_ms);
  w.key("last_seen_at_ms"), w.optional_integer(d.last_seen_at_ms);
  w.key("peer_identity_public_key"), w.text(d.peer_identity_public_key);
  w.key("peer_exchange_public_key"), w.optional_text(d.peer_exchange_public_key);
  w.key("peer_key_id"), w.text(d.peer_key_id);
  w.key("local_capability_key_id"), w.text(d.local_capability_key_id);
  w.key("last_local_metadata_hash"), w.optional_text(d.last_local_metadata_hash);
  w.key("next_outgoing_sequence"), w.integer(d.next_outgoing_sequence);
  w.key("last_incoming_sequence"), w.integer(d.last_incoming_sequence);
  w.key("last_peer_ack"), w.integer(d.last_peer_ack);
  w.key("last_relay_accepted_sequence"), w.integer(d.last_relay_accepted_sequence);
  w.key("pending");
  // Both arms of the choice are const vectors that already exist, so the list is passed by
  // reference and the frames are not copied. With any placement but Inline, pending comes out as
  // [] and the frames must be kept elsewhere.
  static const std::vector<PersistedPendingFrame> kNone;
  w.array(frames == FramePlacement::Inline ? d.pending : kNone,
          [&](const PersistedPendingFrame& frame) {
            w.open_object();
            w.key("sequence"), w.integer(frame.sequence);
            w.key("raw"), w.text(frame.raw);
            w.close_object();
          });
  // Written only when there are any, so that a record without them reads as before.
  if (!d.answered_ahead.empty()) {
    w.key("answered_ahead");
    w.array(d.answered_ahead, [&](std::uint64_t sequence) { w.integer(sequence); });
  }
  w.close_object();
}

void write_task(PrettyWriter& w, const PersistedRemoteTask& t) {
  w.open_object();
  w.key("route_id"), w.text(t.route_id);
  w.key("task_id"), w.text(t.task_id);
  w.key("remote_session_id"), w.text(t.remote_session_id);
  w.key("local_session_id"), w.text(t.local_session_id);
  w.key("created_at_ms"), w.integer(t.created_at_ms);
  w.key("completed"), w.flag(t.completed);
  w.key("pending_approval_id"), w.optional_text(t.pending_approval_id);
  w.key("pending_approval_expires_at_ms"), w.optional_integer(t.pending_approval_expires_at_ms);
  w.key("consumed_approval_ids"), write_strings(w, t.consumed_approval_ids);
  w.key("pending_interaction_id"), w.optional_text(t.pending_interaction_id);
  w.key("pending_interaction_kind"), w.optional_text(t.pending_interaction_kind);
  w.key("pending_interaction_expires_at_ms"),
      w.optional_integer(t.pending_interaction_expires_at_ms);
  w.key("consumed_interaction_ids"), write_strings(w, t.consumed_interaction_ids);
  w.close_object();
}

}  // namespace

std::string encode_state(const PersistedRemoteState& state, FramePlacement frames) {
  PrettyWriter w;
  // Room for the whole text at once: growing it copies the frames again at every doubling.
  std::size_t estimate = 1024 + 1024 * state.devices.size() + 768 * state.tasks.size();
  // Frames kept apart are not in this text and so are not counted. One device with one inline
  // frame of 1000 bytes gives 1024 + 1024 + 1000 + 96 = 3144. Escapes are not counted, and a low
  // estimate costs a reallocation, not correctness.
  if (frames == FramePlacement::Inline)
    for (const auto& device : state.devices)
      for (const auto& frame : device.pending) estimate += frame.raw.size() + 96;
  w.reserve(estimate);
  w.open_object();
  w.key("schema_version"), w.integer(state.schema_version);
  w.key("enabled"), w.flag(state.enabled);
  w.key("desktop_id"), w.text(state.desktop_id);
  w.key("identity_public_key"), w.text(state.identity_public_key);
  w.key("exchange_public_key"), w.text(state.exchange_public_key);
  w.key("devices"),
      w.array(state.devices, [&](const PersistedDevice& d) { write_device(w, d, frames); });
  w.key("tasks"), w.array(state.tasks, [&](const PersistedRemoteTask& t) { write_task(w, t); });
  w.close_object();
  return w.take();
}

}  // namespace tenvora_remote
