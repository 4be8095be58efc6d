// End-to-end events as they come out of an opened envelope: the phone's JSON text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "support/protocol_errors.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"

using tenvora_remote::protocol::RemoteEvent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = RemoteEvent::decode(bytes);
  if (!decoded) {
    FUZZ_CHECK(fuzz::event_errors().knows(decoded.error()), decoded.error());
    return 0;
  }
  const RemoteEvent& event = *decoded;
  auto valid = event.validate();
  FUZZ_CHECK(valid.ok(), valid.ok() ? std::string() : valid.error());
  // A decoded event encodes, never longer than its source, to a text that decodes to the same
  // event; that text is the event's one compact form.
  auto encoded = event.encode();
  FUZZ_CHECK(encoded.ok(), encoded.ok() ? std::string() : encoded.error());
  FUZZ_CHECK(encoded->size() <= bytes.size(), *encoded);
  auto again = RemoteEvent::decode(*encoded);
  FUZZ_CHECK(again.ok() && *again == event, *encoded);
  auto twice = again->encode();
  FUZZ_CHECK(twice.ok() && *twice == *encoded, *encoded);
  // A copy is deep and equal.
  RemoteEvent copy = event;
  FUZZ_CHECK(copy == event && copy.encode().ok(), *encoded);
  return 0;
}
