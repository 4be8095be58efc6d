/*
 * Turns a RemoteEvent into one compact JSON object and back. A table built from PayloadTraits has
 * an entry for each PayloadVariant alternative, and the entry's position doubles as the variant
 * index, which also selects the payload reader and the desktop direction flags. Encoding
 * validates, writes the common members, then the payload's own, and checks the size last. Decoding
 * runs the other way: size, parse, version, type, exact key set, payload, common fields and
 * finally validation, so both directions end up under the same rules.
 */
#include <array>
#include <utility>
#include <vector>

#include "payload_traits.hpp"
#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace tenvora_remote::protocol {
namespace {

namespace json = boost::json;
using tenvora::fail;

// These six are counted in the exact key check of decode, so a member added here must also be
// written by encode and read by decode. For example, task.cancel adds one key and expects seven in
// all.
constexpr std::array<std::string_view, 6> kCommonKeys = {"v",         "type",       "event_id",
                                                         "device_id", "session_id", "created_at"};

// The position of an entry in the table equals the variant index of its payload type.
struct TypeEntry {
  std::string_view type;
  std::vector<std::string_view> keys;
};

template <typename T>
TypeEntry entry_for() {
  // The keys are views onto string literals, so copying or moving an entry leaves them valid.
  TypeEntry entry{detail::PayloadTraits<T>::type, {kCommonKeys.begin(), kCommonKeys.end()}};
  std::apply([&](const auto&... field) { (entry.keys.push_back(field.key), ...); },
             detail::PayloadTraits<T>::fields);
  return entry;
}

template <std::size_t... I>
std::array<TypeEntry, kEventTypeCount> build_table(std::index_sequence<I...>) {
  return {entry_for<std::variant_alternative_t<I, PayloadVariant>>()...};
}

const std::array<TypeEntry, kEventTypeCount>& type_table() {
  // Built once, on first use; the language makes that initialisation thread-safe, and later calls
  // just return the reference.
  static const auto table = build_table(std::make_index_sequence<kEventTypeCount>{});
  return table;
}

// Variant indexes the desktop may seal and may open; device types are in both.
constexpr std::array<bool, kEventTypeCount> kDesktopSends = {
    false, false, false, true, true, false, false, true, true,  true, false,
    true,  true,  true,  true, true, false, false, true, false, true, false,
    true,  false, true,  true, true, true,  true,  true, true,  true};
// Flags go by position, so reordering PayloadVariant means reordering both arrays. A type appended
// without a flag compiles and gets false, because missing array elements are zero-initialised.
constexpr std::array<bool, kEventTypeCount> kDesktopReceives = {
    true,  true,  true,  false, false, true, true, false, false, false, true,
    false, false, false, false, false, true, true, false, true,  false, true,
    false, true,  false, false, false, true, true, true,  true,  true};

void write_value(CompactObject& out, std::string_view key, const std::string& v) {
  out.text(key, v);
}
void write_value(CompactObject& out, std::string_view key, std::uint64_t v) {
  out.integer(key, v);
}
void write_value(CompactObject& out, std::string_view key, bool v) {
  out.flag(key, v);
}

// The overloads are chosen by the type of the payload member, so a new member type needs both a
// read_value and a write_value.
tenvora::Result<void> read_value(const json::object& o, std::string_view key, std::string& out) {
  auto v = string(o, key);
  if (!v) return std::move(v).take_error();
  out.assign(*v);
  return {};
}
tenvora::Result<void> read_value(const json::object& o, std::string_view key, std::uint64_t& out) {
  auto v = number(o, key);
  if (!v) return std::move(v).take_error();
  out = *v;
  return {};
}
tenvora::Result<void> read_value(const json::object& o, std::string_view key, bool& out) {
  auto v = boolean(o, key);
  if (!v) return std::move(v).take_error();
  out = *v;
  return {};
}

// Starts from a value-initialised T and fills it through the member pointers of its traits. After
// a failure the fold still visits the remaining fields but reads none of them.
template <typename T>
tenvora::Result<EventPayload> read_payload(const json::object& o) {
  T payload{};
  tenvora::Result<void> status;
  std::apply(
      [&](const auto&... field) {
        // Fields are read in wire order and the first failure is kept.
        ((status ? (void)(status = read_value(o, field.key, payload.*(field.member))) : void()),
         ...);
      },
      detail::PayloadTraits<T>::fields);
  if (!status) return std::move(status).take_error();
  return EventPayload{std::move(payload)};
}

template <std::size_t... I>
tenvora::Result<EventPayload> read_payload_at(std::size_t index, const json::object& o,
                                              std::index_sequence<I...>) {
  using Reader = tenvora::Result<EventPayload> (*)(const json::object&);
  // One function pointer per alternative turns a runtime index into a call on a compile-time type.
  // The index is not range-checked, so it has to come from event_type_index.
  static constexpr Reader kReaders[] = {
      &read_payload<std::variant_alternative_t<I, PayloadVariant>>...};
  return kReaders[index](o);
}

}  // namespace

std::string_view EventPayload::event_type() const {
  return std::visit(
      [](const auto& p) { return detail::PayloadTraits<std::decay_t<decltype(p)>>::type; }, value);
}

std::optional<std::size_t> event_type_index(std::string_view type) {
  const auto& table = type_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].type == type) return i;
  }
  return std::nullopt;
}

// The span points into the static table and stays valid for the rest of the program. Common keys
// come first, then the payload's keys.
tenvora::Result<std::span<const std::string_view>> expected_fields(std::string_view type) {
  auto index = event_type_index(type);
  if (!index) return fail("unsupported Remote event type");
  const auto& keys = type_table()[*index].keys;
  return std::span<const std::string_view>(keys.data(), keys.size());
}

bool desktop_may_send(const EventPayload& payload) {
  return kDesktopSends[payload.index()];
}
bool desktop_may_receive(const EventPayload& payload) {
  return kDesktopReceives[payload.index()];
}

// Draws a fresh event id and the current time, then validates, so a bad id or payload shows up
// here and not first at encoding.
tenvora::Result<RemoteEvent> RemoteEvent::create(std::string device_id, std::string session_id,
                                                 EventPayload payload) {
  RemoteEvent event{random_b64(), std::move(device_id), std::move(session_id), now_millis(),
                    std::move(payload)};
  if (auto ok = event.validate(); !ok) return std::move(ok).take_error();
  return event;
}

tenvora::Result<std::string> RemoteEvent::encode() const {
  if (auto ok = validate(); !ok) return std::move(ok).take_error();
  CompactObject out;
  // Member order in the text is fixed by these calls and then by the traits tuple.
  out.integer("v", 1)
      .text("type", payload.event_type())
      .text("event_id", event_id)
      .text("device_id", device_id)
      .text("session_id", session_id)
      .integer("created_at", created_at);
  std::visit(
      [&](const auto& p) {
        std::apply(
            [&](const auto&... field) { (write_value(out, field.key, p.*(field.member)), ...); },
            detail::PayloadTraits<std::decay_t<decltype(p)>>::fields);
      },
      payload.value);
  std::string text = out.finish();
  // Measured after escaping: a quote inside content takes two bytes here, so fields within their
  // own limits can still add up to too much.
  if (text.size() > kMaxEventBytes) return fail("Remote event is too large");
  return text;
}

tenvora::Result<RemoteEvent> RemoteEvent::decode(std::string_view bytes) {
  // The size is checked before parsing, so the parser is never given more than kMaxEventBytes.
  if (bytes.empty() || bytes.size() > kMaxEventBytes) return fail("Remote event is too large");
  auto parsed = parse_json(bytes);
  if (!parsed || !parsed->is_object()) return fail("invalid Remote event");
  const json::object& o = parsed->get_object();
  auto v = o.find("v");
  if (v == o.end() || as_unsigned(v->value()) != std::optional<std::uint64_t>(1)) {
    return fail("unsupported Remote event version");
  }
  auto type = string(o, "type");
  if (!type) return std::move(type).take_error();
  auto keys = expected_fields(*type);
  if (!keys) return std::move(keys).take_error();
  // The expected keys are distinct, so an equal count plus the presence of each one proves there
  // are no extras. For task.cancel, eight members fail on the count, and seven with one misspelled
  // fail in the loop.
  if (o.size() != keys->size()) return fail("unexpected Remote event fields");
  for (std::string_view key : *keys) {
    if (!o.contains(key)) return fail("unexpected Remote event fields");
  }
  // The index can be dereferenced because expected_fields has already found the same type in the
  // table.
  auto payload =
      read_payload_at(*event_type_index(*type), o, std::make_index_sequence<kEventTypeCount>{});
  if (!payload) return std::move(payload).take_error();

  RemoteEvent event;
  event.payload = std::move(*payload);
  for (auto [key, field] :
       {std::pair{"event_id", &event.event_id}, std::pair{"device_id", &event.device_id},
        std::pair{"session_id", &event.session_id}}) {
    if (auto ok = read_value(o, key, *field); !ok) return std::move(ok).take_error();
  }
  if (auto ok = read_value(o, "created_at", event.created_at); !ok) {
    return std::move(ok).take_error();
  }
  if (auto ok = event.validate(); !ok) return std::move(ok).take_error();
  return event;
}

}  // namespace tenvora_remote::protocol
