// The relay's answers to the desktop's HTTPS requests: an artifact grant, an upload's receipt,
// and the route status check. [reader] then the body; the status check first takes
// [status code high, low, declared length high, low].
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/check.hpp"
#include "tenvora_remote_artifact/grant.hpp"
#include "tenvora_remote_transport/link/route_status.hpp"

namespace {

using namespace tenvora_remote::artifact;

void grant(std::string_view body) {
  auto answer = parse_grant_response(body);
  if (!answer)
    FUZZ_CHECK(answer.error() == "invalid Remote artifact grant response", answer.error());
}

void stored(std::string_view body) {
  auto answer = parse_stored_response(body);
  if (!answer)
    FUZZ_CHECK(answer.error() == "invalid Remote artifact upload response", answer.error());
}

void route_status(const std::uint8_t* data, std::size_t size) {
  using namespace tenvora_remote_transport;
  if (size < 4) return;
  const unsigned status = (data[0] << 8) | data[1];
  const std::size_t declared = (std::size_t(data[2]) << 8) | data[3];
  const auto step =
      route_status_step(status, declared == 0xffff ? std::nullopt : std::optional(declared));
  if (step != RouteStatusStep::ReadBody) {
    (void)route_status_result(step);
    return;
  }
  const std::string_view body(reinterpret_cast<const char*>(data) + 4, size - 4);
  auto checked = check_route_status_body(body);
  if (!checked) FUZZ_CHECK(checked.error() == "invalid Relay status", checked.error());
  if (checked) FUZZ_CHECK(body.find("\"active\"") != std::string_view::npos, std::string(body));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      grant(body);
      break;
    case 1:
      stored(body);
      break;
    default:
      route_status(data + 1, size - 1);
  }
  return 0;
}
