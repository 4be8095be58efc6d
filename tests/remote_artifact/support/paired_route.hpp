#pragma once

#include <memory>
#include <string>

#include "framework/net/http_seam.hpp"
#include "support/artifact_support.hpp"
#include "support/dev_relay.hpp"
#include "support/service_fixture.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/service/remote_service.hpp"
#include "tenvora_remote_artifact/artifact_format.hpp"

namespace artifact_test {

// A remote service paired with a phone through the development relay, the phone's exchange key
// already known, and what the phone needs to download and open its artifacts.
struct PairedRoute {
  std::shared_ptr<tenvora_remote::RemoteService> service;
  std::string route_id;
  std::string phone_seed;   // the phone's Ed25519 seed, base64url
  std::string phone_token;  // the phone's relay capability
  Phone phone = artifact_test::phone(5);
};

PairedRoute pair_through_relay(remote_test::TestApp& app, remote_test::DevRelay& relay,
                               const std::filesystem::path& state_file,
                               const tenvora_remote::SidecarConfig& config,
                               std::shared_ptr<tenvora_remote::MemorySecretStore> secrets,
                               remote_test::WorkerLog& workers);

// The phone's signed download of a published artifact, opened as the phone opens it.
tenvora::Result<Bytes> phone_download_and_open(
    remote_test::TestApp& app, fw::net::HttpSeam& client, const PairedRoute& route,
    const std::string& session_id, const tenvora_remote::protocol::ArtifactCreated& payload);

}  // namespace artifact_test
