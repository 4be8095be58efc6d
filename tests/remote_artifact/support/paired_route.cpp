/*
 * Takes a remote service and a simulated phone through a whole pairing, then lets that phone fetch
 * and decrypt what the service publishes. The pairing collects the route id, the phone's seed and
 * its relay token in a PairedRoute, and gives the service the phone's exchange key. The download
 * uses those values to sign its request, and the service's own identity to open the file, so it
 * depends on a completed pairing.
 */
#include "support/paired_route.hpp"

#include <boost/json.hpp>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/auth_headers.hpp"
#include "tenvora_sidecar_client/bounded_read.hpp"

namespace artifact_test {

namespace json = boost::json;
using namespace tenvora_remote;
using namespace tenvora_remote::artifact;
using namespace tenvora_sidecar_client;

PairedRoute pair_through_relay(remote_test::TestApp& app, remote_test::DevRelay& relay,
                               const std::filesystem::path& state_file, const SidecarConfig& config,
                               std::shared_ptr<MemorySecretStore> secrets,
                               remote_test::WorkerLog& workers) {
  // Every pairing step goes through this check, so the first failure throws with the step's name
  // and no half-paired route is returned.
  const auto require = [](bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("pairing through the relay failed: " + what);
  };
  RemoteServiceOptions options;
  options.relay_origin = relay.origin();
  options.secrets = std::move(secrets);
  options.spawn_worker = workers.factory();
  app.link(options);
  auto created = RemoteService::create(state_file, config, options);
  require(created.ok(), created ? "" : created.error());
  PairedRoute out;
  out.service = *created;
  require(app.run(out.service->start_pairing(app)).ok(), "start");
  require(out.service->copy_pairing_code(app).ok(), "payload");
  // The pairing code travels by the clipboard, so it must have been copied before the relay can
  // claim it for the phone.
  json::object body{{"payload", app.clipboard()}};
  const auto claim = relay.control(app, "POST", "/__control/claim", json::serialize(body));
  out.phone_seed = std::string(claim.at("mobile_identity_seed").as_string());
  // The claim was made directly at the relay, so the service refreshes before it is asked to
  // confirm.
  require(app.run(out.service->refresh_pairing(app)).ok(), "refresh");
  auto confirmed = app.run(out.service->confirm_pairing(app));
  require(confirmed.ok(), confirmed ? "" : confirmed.error());
  out.route_id = confirmed->devices.back().id;
  const auto state = relay.control(app, "GET", "/__control/state");
  // Capabilities are matched on both route and role, so the desktop's token for the same route is
  // not taken for the phone's.
  for (const auto& c : state.at("capabilities").as_array()) {
    if (c.at("route_id").as_string() == out.route_id && c.at("role").as_string() == "mobile")
      out.phone_token = std::string(c.at("token").as_string());
  }
  // The phone's exchange key, as its first envelope would have brought it.
  DeviceChange<bool> learn_key = [&out](PersistedDevice& device, auto&) -> tenvora::Result<bool> {
    // Keys cross in both directions here: the device record gets the phone's exchange key, and the
    // phone gets the identity key that pairing recorded for it.
    device.peer_exchange_public_key = out.phone.exchange_public;
    out.phone.identity_public = device.peer_identity_public_key;
    return true;
  };
  // The change holds a reference to out, so it has to finish before out is returned; run waits for
  // its result.
  auto set = app.run(out.service->core()->update_device<bool>(out.route_id, std::move(learn_key)));
  require(set.ok(), "exchange key");
  return out;
}

tenvora::Result<Bytes> phone_download_and_open(remote_test::TestApp& app, fw::net::HttpSeam& client,
                                               const PairedRoute& route,
                                               const std::string& session_id,
                                               const protocol::ArtifactCreated& payload) {
  auto seed = validate_b64<32>(route.phone_seed);
  if (!seed) return tenvora::fail("bad phone seed");
  const SigningKey key(*seed);
  // The signature covers GET, the fixed path /v1/artifacts, the mobile role and an empty body; the
  // request itself goes to the payload's download_url.
  auto headers = protocol::signed_auth_headers("GET", "/v1/artifacts", route.route_id, "mobile", {},
                                               route.phone_token, key);
  if (!headers) return std::move(headers).take_error();
  fw::net::HttpRequest request;
  request.method = "GET";
  request.url = payload.download_url;
  for (const auto& [name, value] : headers->entries()) request.headers.emplace_back(name, value);
  request.headers.emplace_back("X-Tenvora-Artifact-Id", payload.artifact_id);
  request.time_limit = std::chrono::seconds(30);
  auto response = app.run(client.send(std::move(request)));
  if (!response) return tenvora::fail("download unreachable");
  if (response->status() != 200)
    return tenvora::fail("download status " + std::to_string(response->status()));
  // The read is bounded by the largest ciphertext the format allows, and exceeding it is returned
  // as an error.
  auto body = app.run(read_bounded(*response, kMaxCiphertextSize));
  if (!body) return std::move(body).take_error();
  const Bytes file(body->begin(), body->end());
  // Route and session ids come from the caller and the rest from the announcement, so the file is
  // opened against what was announced, not against what it says of itself.
  const ArtifactContext context{route.route_id,  payload.artifact_id, session_id,
                                payload.task_id, payload.file_name,   payload.media_type,
                                payload.sha256,  payload.size,        payload.expires_at};
  return open_as_phone(file, context, route.service->core()->identity(), route.phone);
}

}  // namespace artifact_test
