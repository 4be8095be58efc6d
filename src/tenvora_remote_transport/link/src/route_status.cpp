/*
 * Judges the relay's reply to a route status check in steps that do no network work themselves.
 * The status code first gives a step; ReadBody asks the caller to read the body and have it
 * checked, and the other steps turn straight into a result.
 */
#include "tenvora_remote_transport/link/route_status.hpp"

#include <boost/json.hpp>

namespace tenvora_remote_transport {

namespace json = boost::json;
using tenvora::ErrorKind;
using tenvora::fail;

RouteStatusStep route_status_step(unsigned status, std::optional<std::size_t> declared_length) {
  switch (status) {
    case 200:
      // A missing length is let through, since the body's real size is checked once it has been
      // read.
      return declared_length && *declared_length > kRouteStatusBodyLimit
                 ? RouteStatusStep::Invalid
                 : RouteStatusStep::ReadBody;
    case 404:
      // A 404 does not stop the connection: Proceed becomes success without a look at the body.
      return RouteStatusStep::Proceed;
    case 401:
    case 403:
      return RouteStatusStep::Revoked;
    case 410:
      return RouteStatusStep::Expired;
    default:
      return RouteStatusStep::Failed;
  }
}

tenvora::Result<void> check_route_status_body(std::string_view body) {
  const auto invalid = [] { return fail(ErrorKind::Invalid, "invalid Relay status"); };
  // The declared length may have been absent, so the size is checked again before parsing.
  if (body.size() > kRouteStatusBodyLimit) return invalid();
  boost::system::error_code ec;
  json::value value = json::parse(body, ec);
  if (ec || !value.is_object()) return invalid();
  const json::object& object = value.as_object();
  // Exactly two members: {"protocol_version":1,"status":"active"} passes, and the same object with
  // a third member is Invalid.
  if (object.size() != 2) return invalid();
  const json::value* version = object.if_contains("protocol_version");
  const json::value* status = object.if_contains("status");
  if (version == nullptr || status == nullptr) return invalid();
  // 1.0 and -1 are not the unsigned integer 1.
  const bool version_ok = (version->is_uint64() && version->as_uint64() == 1) ||
                          (version->is_int64() && version->as_int64() == 1);
  if (!version_ok || !status->is_string() || status->as_string() != "active") return invalid();
  return {};
}

// ReadBody counts as success here, so a caller must handle that step before calling, or the body
// goes unchecked.
tenvora::Result<void> route_status_result(RouteStatusStep step) {
  switch (step) {
    case RouteStatusStep::ReadBody:
    case RouteStatusStep::Proceed:
      return {};
    case RouteStatusStep::Revoked:
      return fail(ErrorKind::Revoked, std::string(kCapabilityRevoked));
    case RouteStatusStep::Expired:
      return fail(ErrorKind::HistoryExpired, std::string(kRouteHistoryExpired));
    case RouteStatusStep::Invalid:
      return fail(ErrorKind::Invalid, "invalid Relay status");
    case RouteStatusStep::Failed:
      break;
  }
  return fail(ErrorKind::Unreachable, "Relay status failed");
}

}  // namespace tenvora_remote_transport
