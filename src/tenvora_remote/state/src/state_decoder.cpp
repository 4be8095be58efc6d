/*
 * Turns the JSON text of a stored state back into records, strictly: unknown keys, missing
 * required keys and wrong types are errors that name the key and the record. Tables of Field
 * entries, one per record type, pair a key with a reader that checks the JSON value and stores it
 * in the record. read_record walks such a table for an object or an array, and read_list does so
 * for lists, so devices, pending frames and tasks nest through the same code. decode_state parses
 * the text, settles the schema version and only then reads the fields.
 */
#include <algorithm>
#include <boost/json/stream_parser.hpp>
#include <functional>

#include "tenvora_remote/state/state_codec.hpp"

namespace tenvora_remote {

namespace {

namespace json = boost::json;

using Status = tenvora::Result<void>;

Status invalid(std::string detail) {
  return tenvora::fail(std::move(detail));
}

// Boost.JSON parses an integer that fits a signed 64-bit value as int64 and uses uint64 above
// that, so both kinds must be accepted: 5 arrives as int64, 9223372036854775808 as uint64. A
// negative number, a number parsed as a double such as 1.0, or a value that is no number gives
// nullopt.
std::optional<std::uint64_t> unsigned_of(const json::value& v) {
  if (v.is_uint64()) return v.get_uint64();
  if (v.is_int64() && v.get_int64() >= 0) return static_cast<std::uint64_t>(v.get_int64());
  return std::nullopt;
}

// One key of a record: its name, whether a file must have it, and how its value is read.
// `listed`: the key has a place in a record written as an array of values; keys added later have
// none, so such an array holds as many values at most as it always did.
template <typename R>
struct Field {
  std::string_view key;
  bool required;
  std::function<Status(R&, const json::value&)> read;
  bool listed = true;
};

// The reader keeps the key as a view and lives on in a static table, so the key must outlive it,
// as a string literal does. The same holds for the other helpers below.
template <typename R>
Field<R> text(std::string_view key, bool required, std::string R::*member) {
  return {key, required, [key, member](R& r, const json::value& v) -> Status {
            if (!v.is_string()) return invalid("`" + std::string(key) + "` must be a string");
            r.*member = std::string(v.get_string());
            return {};
          }};
}

// Null clears the member, while an absent key leaves it untouched because the reader is not called
// then.
template <typename R>
Field<R> optional_text(std::string_view key, std::optional<std::string> R::*member) {
  return {key, false, [key, member](R& r, const json::value& v) -> Status {
            if (v.is_null()) return r.*member = std::nullopt, Status{};
            if (!v.is_string())
              return invalid("`" + std::string(key) + "` must be a string or null");
            r.*member = std::string(v.get_string());
            return {};
          }};
}

template <typename R>
Field<R> integer(std::string_view key, bool required, std::uint64_t R::*member) {
  return {key, required, [key, member](R& r, const json::value& v) -> Status {
            auto n = unsigned_of(v);
            if (!n) return invalid("`" + std::string(key) + "` must be an unsigned integer");
            r.*member = *n;
            return {};
          }};
}

template <typename R>
Field<R> optional_integer(std::string_view key, std::optional<std::uint64_t> R::*member) {
  return {key, false, [key, member](R& r, const json::value& v) -> Status {
            if (v.is_null()) return r.*member = std::nullopt, Status{};
            auto n = unsigned_of(v);
            if (!n)
              return invalid("`" + std::string(key) + "` must be an unsigned integer or null");
            r.*member = *n;
            return {};
          }};
}

template <typename R>
Field<R> flag(std::string_view key, bool required, bool R::*member) {
  return {key, required, [key, member](R& r, const json::value& v) -> Status {
            if (!v.is_bool()) return invalid("`" + std::string(key) + "` must be a boolean");
            r.*member = v.get_bool();
            return {};
          }};
}

template <typename R>
Field<R> strings(std::string_view key, std::vector<std::string> R::*member) {
  return {key, false, [key, member](R& r, const json::value& v) -> Status {
            const json::array* items = v.if_array();
            if (!items) return invalid("`" + std::string(key) + "` must be an array");
            // Collected apart and moved in at the end, so a bad item leaves the member as it was.
            std::vector<std::string> out;
            for (const json::value& item : *items) {
              if (!item.is_string()) return invalid("`" + std::string(key) + "` must hold strings");
              out.emplace_back(item.get_string());
            }
            r.*member = std::move(out);
            return {};
          }};
}

// A record as an object (keys from its table only) or as an array of its values in key order
// (at least `min_values`, at most one per key); absent keys keep the record's defaults.
template <typename R>
tenvora::Result<R> read_record(const json::value& v, std::string_view name,
                               const std::vector<Field<R>>& fields, std::size_t min_values) {
  // Value-initialised, so a key that is absent, or an array that stops early, leaves that member
  // at its default.
  R record{};
  if (const json::object* object = v.if_object()) {
    // Unknown keys are refused before any field is read, so a key that the encoder writes without
    // an entry in the table makes the whole state unreadable. A new key needs both.
    for (const auto& member : *object) {
      bool known = false;
      for (const auto& field : fields) known = known || field.key == member.key();
      if (!known)
        return tenvora::fail("unknown field `" + std::string(member.key()) + "` in " +
                             std::string(name));
    }
    for (const auto& field : fields) {
      const json::value* value = object->if_contains(field.key);
      if (!value) {
        if (field.required)
          return tenvora::fail("missing field `" + std::string(field.key) + "` in " +
                               std::string(name));
        continue;
      }
      if (auto read = field.read(record, *value); !read)
        return tenvora::fail(read.error() + " in " + std::string(name));
    }
    return record;
  }
  if (const json::array* values = v.if_array()) {
    // For a device 16 of the 17 keys are listed, so an array of 10 to 16 values is accepted and
    // one of 17 is refused.
    const auto listed = static_cast<std::size_t>(
        std::count_if(fields.begin(), fields.end(), [](const Field<R>& f) { return f.listed; }));
    if (values->size() < min_values || values->size() > listed)
      return tenvora::fail(std::string(name) + " as an array must hold " +
                           std::to_string(min_values) + " to " + std::to_string(listed) +
                           " values, found " + std::to_string(values->size()));
    // Value i is read by entry i, so entries that are not listed must stand at the end of their
    // table, and moving or inserting an entry would change the meaning of records stored as
    // arrays.
    for (std::size_t i = 0; i < values->size(); ++i) {
      if (auto read = fields[i].read(record, (*values)[i]); !read)
        return tenvora::fail(read.error() + " in " + std::string(name));
    }
    return record;
  }
  return tenvora::fail("expected " + std::string(name) + " as an object or an array");
}

template <typename R>
tenvora::Result<std::vector<R>> read_list(const json::value& v, std::string_view key,
                                          std::string_view name,
                                          const std::vector<Field<R>>& fields,
                                          std::size_t min_values) {
  const json::array* items = v.if_array();
  if (!items) return tenvora::fail("`" + std::string(key) + "` must be an array");
  std::vector<R> out;
  for (const json::value& item : *items) {
    auto record = read_record(item, name, fields, min_values);
    if (!record) return std::move(record).take_error();
    out.push_back(std::move(record.value()));
  }
  return out;
}

// The table functions build their table on the first call and return the same one afterwards.
const std::vector<Field<PersistedPendingFrame>>& frame_fields() {
  using F = PersistedPendingFrame;
  static const std::vector<Field<F>> fields = {
      integer<F>("sequence", true, &F::sequence),
      text<F>("raw", true, &F::raw),
  };
  return fields;
}

// The tenth entry, local_capability_key_id, is the last required one, which is why state_fields
// passes 10 as the least number of values. A required entry added after it would go unchecked in
// an array of 10 values.
const std::vector<Field<PersistedDevice>>& device_fields() {
  using D = PersistedDevice;
  static const std::vector<Field<D>> fields = {
      text<D>("route_id", true, &D::route_id),
      text<D>("name", true, &D::name),
      text<D>("platform", true, &D::platform),
      text<D>("app_version", false, &D::app_version),
      integer<D>("paired_at_ms", true, &D::paired_at_ms),
      optional_integer<D>("last_seen_at_ms", &D::last_seen_at_ms),
      text<D>("peer_identity_public_key", true, &D::peer_identity_public_key),
      optional_text<D>("peer_exchange_public_key", &D::peer_exchange_public_key),
      text<D>("peer_key_id", true, &D::peer_key_id),
      text<D>("local_capability_key_id", true, &D::local_capability_key_id),
      optional_text<D>("last_local_metadata_hash", &D::last_local_metadata_hash),
      integer<D>("next_outgoing_sequence", false, &D::next_outgoing_sequence),
      integer<D>("last_incoming_sequence", false, &D::last_incoming_sequence),
      integer<D>("last_peer_ack", false, &D::last_peer_ack),
      integer<D>("last_relay_accepted_sequence", false, &D::last_relay_accepted_sequence),
      {"pending", false,
       [](D& d, const json::value& v) -> Status {
         auto frames = read_list(v, "pending", "pending frame", frame_fields(), 2);
         if (!frames) return std::move(frames).take_error();
         d.pending = std::move(frames.value());
         return {};
       }},
      {"answered_ahead", false,
       [](D& d, const json::value& v) -> Status {
         const json::array* items = v.if_array();
         if (!items) return invalid("`answered_ahead` must be an array");
         std::vector<std::uint64_t> out;
         for (const json::value& item : *items) {
           auto n = unsigned_of(item);
           if (!n) return invalid("`answered_ahead` must hold unsigned integers");
           out.push_back(*n);
         }
         d.answered_ahead = std::move(out);
         return {};
       },
       false},
  };
  return fields;
}

// The first five entries are required, matching the minimum of 5 that state_fields passes; an
// array of exactly five gives a task with the defaults for completion, approvals and interactions.
const std::vector<Field<PersistedRemoteTask>>& task_fields() {
  using T = PersistedRemoteTask;
  static const std::vector<Field<T>> fields = {
      text<T>("route_id", true, &T::route_id),
      text<T>("task_id", true, &T::task_id),
      text<T>("remote_session_id", true, &T::remote_session_id),
      text<T>("local_session_id", true, &T::local_session_id),
      integer<T>("created_at_ms", true, &T::created_at_ms),
      flag<T>("completed", false, &T::completed),
      optional_text<T>("pending_approval_id", &T::pending_approval_id),
      optional_integer<T>("pending_approval_expires_at_ms", &T::pending_approval_expires_at_ms),
      strings<T>("consumed_approval_ids", &T::consumed_approval_ids),
      optional_text<T>("pending_interaction_id", &T::pending_interaction_id),
      optional_text<T>("pending_interaction_kind", &T::pending_interaction_kind),
      optional_integer<T>("pending_interaction_expires_at_ms",
                          &T::pending_interaction_expires_at_ms),
      strings<T>("consumed_interaction_ids", &T::consumed_interaction_ids),
  };
  return fields;
}

// The schema_version entry stores nothing: it is here so that the key counts as known, and
// decode_state checks the number and sets the member itself.
const std::vector<Field<PersistedRemoteState>>& state_fields() {
  using S = PersistedRemoteState;
  static const std::vector<Field<S>> fields = {
      {"schema_version", true, [](S&, const json::value&) { return Status{}; }},
      flag<S>("enabled", true, &S::enabled),
      text<S>("desktop_id", true, &S::desktop_id),
      text<S>("identity_public_key", true, &S::identity_public_key),
      text<S>("exchange_public_key", true, &S::exchange_public_key),
      {"devices", false,
       [](S& s, const json::value& v) -> Status {
         auto devices = read_list(v, "devices", "device", device_fields(), 10);
         if (!devices) return std::move(devices).take_error();
         s.devices = std::move(devices.value());
         return {};
       }},
      {"tasks", false,
       [](S& s, const json::value& v) -> Status {
         auto tasks = read_list(v, "tasks", "task", task_fields(), 5);
         if (!tasks) return std::move(tasks).take_error();
         s.tasks = std::move(tasks.value());
         return {};
       }},
  };
  return fields;
}

// The parser's description with the line and column of the fault.
std::string describe_parse_error(std::string_view text, std::size_t offset,
                                 const json::error_code& ec) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return ec.message() + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

// There are three outcomes: a state; an empty optional for text that parses but has an older
// version or no usable one; and an error for text that does not parse, a newer version or a bad
// record. The empty optional counts as success, so a caller must look inside before using the
// state.
tenvora::Result<std::optional<PersistedRemoteState>> decode_state(std::string_view text) {
  json::stream_parser parser;
  json::error_code ec;
  const std::size_t consumed = parser.write(text.data(), text.size(), ec);
  // write reports bad syntax as it meets it; finish is what catches text that stops too soon, such
  // as an empty file or an object that is not closed.
  if (!ec) parser.finish(ec);
  if (ec)
    return tenvora::fail("Remote state is invalid: " +
                         describe_parse_error(text, ec ? consumed : text.size(), ec));
  const json::value top = parser.release();

  const json::object* object = top.if_object();
  // A top-level array has no version key and so ends as an empty optional below.
  const json::value* version = object ? object->if_contains("schema_version") : nullptr;
  const auto number = version ? unsigned_of(*version) : std::nullopt;
  // The version is settled before the strict read, so that a file with another version is not
  // reported as having unknown fields.
  if (!number || *number < kRemoteStateSchemaVersion) return std::optional<PersistedRemoteState>();
  if (*number > kRemoteStateSchemaVersion)
    return tenvora::fail("unsupported Remote state version " + std::to_string(*number));

  auto state = read_record(top, "Remote state", state_fields(), 0);
  if (!state) return tenvora::fail("Remote state is invalid: " + state.error());
  // The table entry discards the value, and by this point it is known to equal the constant.
  state->schema_version = kRemoteStateSchemaVersion;
  return std::optional<PersistedRemoteState>(std::move(state.value()));
}

}  // namespace tenvora_remote
