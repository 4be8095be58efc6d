/*
 * Takes files listed by the local sidecar, seals them and uploads them to the relay. A file's
 * plaintext is downloaded once into a nameless temporary file; each attempt then seals it under a
 * new id, asks for a grant naming that ciphertext's hash and size, and uploads with the grant's
 * token. The publisher holds the shared state: HTTP seams, limits, an optional blocking executor,
 * the scratch folder and the offer record. The batch entry point claims a file in that record
 * before downloading it and commits after the relay confirms storage. The coroutines keep
 * references to their arguments, so callers must keep those alive until the await ends.
 */
#include "tenvora_remote_artifact/publish.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <set>
#include <type_traits>

#include <boost/asio/post.hpp>
#include <framework/async/blocking.hpp>

#include "framework/net/http_seam.hpp"
#include "running_hash.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/protocol/auth_headers.hpp"
#include "tenvora_remote/protocol/wire.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_artifact/encrypted_artifact.hpp"
#include "tenvora_remote_artifact/grant.hpp"
#include "tenvora_sidecar_client/artifact_url.hpp"
#include "tenvora_sidecar_client/bounded_read.hpp"
#include "tenvora_sidecar_client/sidecar_request.hpp"

namespace tenvora_remote::artifact {

namespace asio = boost::asio;
using fw::net::HttpRequest;
using fw::net::SeamResponse;
using tenvora::Result;
using tenvora_sidecar_client::AwaitedBodySink;
using tenvora_sidecar_client::kResponseFailed;
using tenvora_sidecar_client::kResponseTooLarge;
using tenvora_sidecar_client::read_bounded;
using tenvora_sidecar_client::read_bounded_into;
using tenvora_sidecar_client::RequestTexts;
using tenvora_sidecar_client::required_content_length;
using tenvora_sidecar_client::sidecar_headers;
using tenvora_sidecar_client::sidecar_request;
using tenvora_sidecar_client::SidecarCall;
using tenvora_sidecar_client::artifact::local_sidecar_url;

// Named, not anonymous: the coroutine frames of this file's public functions hold its types.
namespace publishing {

// Used both for the signature and for the request URL; the two must name the same path, so change
// it only here.
constexpr std::string_view kGrantPath = "/v1/artifacts/grants";
// Serves as the PUT target and also as the download URL put into the payload.
constexpr std::string_view kUploadPath = "/v1/artifacts";

// A clock set on the publisher wins over the core's. Expiry, grant validation and claims all read
// time through here, so they agree on one source.
std::uint64_t now(const ArtifactPublisher& publisher, const RemoteCore& core) {
  return publisher.clock ? publisher.clock() : core.now_millis();
}

// Disk work goes to the blocking pool when there is one, so a task thread never waits on it.
template <typename Fn>
asio::awaitable<std::invoke_result_t<Fn&>> on_blocking_pool(const ArtifactPublisher& publisher,
                                                            Fn work) {
  // Without an executor the work runs inline, on the thread that resumed this coroutine. The work
  // is held by value in this frame, but whatever it captured by reference must live in a caller
  // that is awaiting.
  if (!publisher.blocking) co_return work();
  auto running = fw::run_blocking(*publisher.blocking, std::move(work));
  co_return co_await std::move(running);
}

// Blocking: the folder for this publication's files, swept first if this run has not yet.
std::optional<std::filesystem::path> scratch_path(const ArtifactPublisher& publisher) {
  // Two different answers: an empty path means no scratch folder is configured, and TempFile then
  // falls back to the system temporary directory; nullopt means the configured folder is unusable,
  // and callers must fail rather than fall back.
  if (!publisher.scratch) return std::filesystem::path();
  // Called for each file and not just once, because prepare() also makes the folder again if it
  // was removed while running. Its sweep runs only until it has succeeded once.
  if (!publisher.scratch->prepare()) return std::nullopt;
  return publisher.scratch->path();
}

constexpr RequestTexts kListTexts{"local artifact list is unavailable",
                                  "local artifact list failed", kResponseTooLarge,
                                  kResponseTooLarge, kResponseFailed};

// The downloaded plaintext: an owner-only file without a name, its length, hash and type.
struct Plaintext {
  // Owns the only handle to the data: with no name on disk, the contents vanish when this closes.
  TempFile file;
  std::uint64_t size = 0;
  // The text form from b64_encode, not raw bytes or hex; it goes unchanged into both the sealing
  // context and the payload.
  std::string sha256;
  std::string media_type;
};

// Accepts tab and 0x20 to 0x7E. The cast makes a byte such as 0xC3 compare as 195, whatever the
// sign of char. Empty text passes, so callers must check for that separately if it matters.
bool printable_or_tab(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// Strips spaces and tabs only. The result points into the caller's text and is valid only as long
// as that is; text of nothing but blanks becomes empty.
std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Reduces the header to its bare type: "text/plain ; charset=utf-8" is cut at the semicolon to
// "text/plain " and trimmed to "text/plain". Without a semicolon, find gives npos and substr keeps
// the whole value.
std::optional<std::string> media_type_of(const SeamResponse& response) {
  const auto header = response.header("content-type");
  // The whole header is checked before the parameters are cut off, so a control byte after the
  // semicolon rejects it too.
  if (!header || !printable_or_tab(*header)) return std::nullopt;
  const std::string_view value = *header;
  const std::string_view type = trim(value.substr(0, value.find(';')));
  if (!safe_media_type(type)) return std::nullopt;
  return std::string(type);
}

// Fails before any request is sent when the token is empty or the URL cannot be built. The body is
// collected whole, under kListBodyLimit, because the parser needs the complete text.
asio::awaitable<Result<std::vector<LocalArtifact>>> list_local_artifacts(
    ArtifactPublisher& publisher, const SidecarConfig& config, const std::string& session) {
  if (config.sidecar_token.empty())
    co_return tenvora::fail("local sidecar authentication is unavailable");
  auto url = local_sidecar_url(config.sidecar_url, session, false, std::nullopt);
  if (!url) co_return std::move(url).take_error();
  SidecarCall call;
  call.url = std::move(*url);
  call.time_limit = publisher.limits.list_time_limit;
  call.body_limit = kListBodyLimit;
  auto requesting = sidecar_request(*publisher.local, config, std::move(call), kListTexts);
  Result<std::string> body = co_await std::move(requesting);
  if (!body) co_return std::move(body).take_error();
  co_return parse_local_artifact_list(*body);
}

// Hashes and writes one downloaded piece, on the blocking pool when there is one.
asio::awaitable<bool> store_piece(const ArtifactPublisher& publisher, TempFile& file,
                                  RunningHash& hash, std::span<const std::uint8_t> bytes) {
  auto storing = on_blocking_pool(publisher, [&file, &hash, bytes] {
    // A hashing error is not reported here: RunningHash remembers it and finish() then returns
    // nothing. The returned bool speaks for the write alone.
    hash.add(bytes);
    return file.write_all(bytes);
  });
  co_return co_await std::move(storing);
}

// The first pass: the body streams into a private file while it is hashed.
asio::awaitable<Result<Plaintext>> download_plaintext(ArtifactPublisher& publisher,
                                                      const SidecarConfig& config,
                                                      const std::string& session,
                                                      const LocalArtifact& artifact) {
  auto url = local_sidecar_url(config.sidecar_url, session, true, artifact.path);
  if (!url) co_return std::move(url).take_error();
  HttpRequest request;
  request.method = "GET";
  request.url = std::move(*url);
  request.headers = sidecar_headers(config);
  // An idle limit rather than the overall time limit the list and grant requests use, since the
  // duration of a transfer depends on the file's size.
  request.idle_limit = publisher.limits.transfer_idle_limit;
  auto sending = publisher.local->send(std::move(request));
  std::unique_ptr<SeamResponse> response = co_await std::move(sending);
  if (!response) co_return tenvora::fail("local artifact download is unavailable");
  if (response->status() != 200) co_return tenvora::fail("local artifact download failed");
  // The declared length is required up front: it lets an oversized file be refused before a
  // temporary file exists, and is compared with the received count at the end.
  auto length = required_content_length(*response);
  if (!length) co_return std::move(length).take_error();
  if (*length > kMaxPlaintextSize) co_return tenvora::fail("local artifact is too large");
  auto media_type = media_type_of(*response);
  if (!media_type) co_return tenvora::fail("invalid local artifact media type");

  // The inner nullopt covers both an unusable folder and a file that could not be created; the
  // caller sees the same error for either.
  auto creating = on_blocking_pool(publisher, [&publisher]() -> std::optional<TempFile> {
    const auto folder = scratch_path(publisher);
    if (!folder) return std::nullopt;
    return TempFile::create_anonymous(*folder);
  });
  std::optional<TempFile> file = co_await std::move(creating);
  if (!file) co_return tenvora::fail("could not store local artifact");
  RunningHash hash;
  // Captures this frame's file and hash by reference. That holds because the read using the sink
  // is awaited below, before either goes out of scope.
  AwaitedBodySink keep = [&publisher, &file, &hash](std::span<const std::uint8_t> bytes) {
    return store_piece(publisher, *file, hash, bytes);
  };
  // The size cap is applied again to the bytes that arrive, independent of what the header
  // declared.
  auto reading = read_bounded_into(*response, kMaxPlaintextSize, std::move(keep),
                                   "could not store local artifact");
  Result<std::uint64_t> received = co_await std::move(reading);
  if (!received) co_return std::move(received).take_error();
  // Catches a body that disagrees with its header: with 1000 declared and 900 received, the file
  // is dropped instead of being published cut short.
  if (*received != *length) co_return tenvora::fail("local artifact length changed");
  auto digest = hash.finish();
  if (!digest) co_return tenvora::fail("could not store local artifact");
  co_return Plaintext{std::move(*file), *received, b64_encode(*digest), std::move(*media_type)};
}

// Seals on the blocking pool when there is one; the file is written there too.
asio::awaitable<Result<EncryptedArtifact>> seal(ArtifactPublisher& publisher,
                                                const IdentityMaterial& identity,
                                                const PersistedDevice& device,
                                                const ArtifactContext& context,
                                                const Plaintext& plaintext) {
  // Reference captures are enough, as seal() stays suspended until the work is done and its own
  // arguments belong to the awaiting attempt. The plaintext is taken as const, so a later attempt
  // can seal the same file again.
  auto work = [&publisher, &identity, &device, &context,
               &plaintext]() -> Result<EncryptedArtifact> {
    const auto folder = scratch_path(publisher);
    if (!folder) return tenvora::fail("could not create encrypted Remote artifact");
    FileSource source(plaintext.file, plaintext.size);
    return encrypt_artifact(identity, device, context, source, *folder);
  };
  auto sealing = on_blocking_pool(publisher, std::move(work));
  Result<EncryptedArtifact> sealed = co_await std::move(sealing);
  co_return sealed;
}

// Obtains permission to upload one ciphertext. The request is authenticated by headers signed with
// the identity's key over the method, path, route and body, together with the capability token.
asio::awaitable<Result<GrantResponse>> request_grant(ArtifactPublisher& publisher, RemoteCore& core,
                                                     PublicationCapability& capability,
                                                     const std::string& relay_origin,
                                                     const GrantRequest& grant_request) {
  // Encoded once, because the signature covers these exact bytes; the string is moved into the
  // request only after signing.
  std::string body = encode_grant_request(grant_request);
  auto asking = capability.token(core);
  // Only a view of the token. It is used for the headers before the next suspension, so nothing
  // else can run on this coroutine's path between obtaining and using it.
  Result<std::string_view> token = co_await std::move(asking);
  if (!token) co_return std::move(token).take_error();
  HttpRequest request;
  {
    // The inner scope destroys the key and the signed header set before the coroutine suspends in
    // send, instead of keeping them in the frame for the whole round trip.
    const SigningKey signing_key = core.identity().signing_key();
    auto signed_headers =
        protocol::signed_auth_headers("POST", kGrantPath, grant_request.route_id, "desktop",
                                      crypto::as_bytes(body), *token, signing_key);
    if (!signed_headers) co_return std::move(signed_headers).take_error();
    for (const auto& [name, value] : signed_headers->entries())
      request.headers.emplace_back(name, value);
  }
  request.method = "POST";
  request.url = relay_origin + std::string(kGrantPath);
  request.headers.emplace_back("Content-Type", "application/json");
  request.headers.emplace_back("Cache-Control", "no-store");
  request.body = std::move(body);
  request.time_limit = publisher.limits.grant_time_limit;
  auto sending = publisher.relay->send(std::move(request));
  std::unique_ptr<SeamResponse> response = co_await std::move(sending);
  if (!response) co_return tenvora::fail("Remote artifact grant is unreachable");
  if (response->status() != 201) co_return tenvora::fail("Remote artifact grant failed");
  auto reading = read_bounded(*response, kRelayReplyLimit);
  Result<std::string> reply = co_await std::move(reading);
  if (!reply) co_return std::move(reply).take_error();
  auto grant = parse_grant_response(*reply);
  // Wiped before the result is checked, so the text that carries the upload token is cleared
  // whether or not it parsed.
  wipe_string(*reply);
  if (!grant) co_return std::move(grant).take_error();
  // Checked against the request that was sent and the time after the round trip, not the time the
  // attempt began.
  if (auto valid = validate_grant(*grant, grant_request, now(publisher, core)); !valid)
    co_return std::move(valid).take_error();
  co_return std::move(*grant);
}

// Probes by opening and closing again; the descriptor is not handed on, as the request is given a
// path.
bool readable(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

asio::awaitable<Result<void>> upload_encrypted(ArtifactPublisher& publisher,
                                               const std::string& relay_origin,
                                               const std::string& route_id,
                                               const std::string& artifact_id,
                                               const EncryptedArtifact& encrypted,
                                               const GrantResponse& grant) {
  // Tried before the request is built, so an unreadable local file is reported as such and not as
  // a failed upload.
  auto opening =
      on_blocking_pool(publisher, [&encrypted] { return readable(encrypted.file.path()); });
  const bool opened = co_await std::move(opening);
  if (!opened) co_return tenvora::fail("could not read encrypted Remote artifact");
  HttpRequest request;
  request.method = "PUT";
  request.url = relay_origin + std::string(kUploadPath);
  // The grant's token authorises this request; unlike the grant request it carries no signed
  // headers. Content-Length comes from the sealed size, the same value the grant was asked for.
  request.headers = {{"Authorization", "Artifact " + grant.upload_token.str()},
                     {"Content-Type", "application/octet-stream"},
                     {"Content-Length", std::to_string(encrypted.size)},
                     {"X-Tenvora-Route-Id", route_id},
                     {"X-Tenvora-Artifact-Id", artifact_id},
                     {"Cache-Control", "no-store"}};
  // Given by path and not by content, so the encrypted file must keep its name until the send and
  // reply are over. The caller ensures this by holding the artifact in its frame.
  request.body_file = encrypted.file.path();
  request.idle_limit = publisher.limits.transfer_idle_limit;
  auto sending = publisher.relay->send(std::move(request));
  std::unique_ptr<SeamResponse> response = co_await std::move(sending);
  if (!response) co_return tenvora::fail("Remote artifact upload is unreachable");
  if (response->status() != 201) co_return tenvora::fail("Remote artifact upload failed");
  auto reading = read_bounded(*response, kRelayReplyLimit);
  Result<std::string> reply = co_await std::move(reading);
  if (!reply) co_return std::move(reply).take_error();
  auto stored = parse_stored_response(*reply);
  if (!stored) co_return std::move(stored).take_error();
  // Status 201 alone is not enough: the reply must also say "stored" and name this very artifact
  // id.
  if (stored->status != "stored" || stored->artifact_id != artifact_id)
    co_return tenvora::fail("Remote artifact upload response mismatch");
  co_return Result<void>{};
}

// Keeps a file together with its claim from selection until its turn to publish, which may come
// after several other uploads.
struct Chosen {
  LocalArtifact artifact;
  PublicationRecord::Claim claim;
};

// One attempt: a fresh id and expiry, sealing, grant and upload. A failed grant or upload lets
// the caller try again; any other failure is final.
struct Attempt {
  // With this and final_error both empty, the attempt failed in a way worth repeating; at most one
  // of the two is set.
  std::optional<protocol::ArtifactCreated> payload;
  std::optional<tenvora::Error> final_error;
};

asio::awaitable<Attempt> attempt_publication(
    ArtifactPublisher& publisher, RemoteCore& core, PublicationCapability& capability,
    const PublishTarget& target, const std::string& relay_origin, const LocalArtifact& artifact,
    const PersistedDevice& device, const Plaintext& plaintext) {
  Attempt outcome;
  const std::string artifact_id = protocol::random_b64();
  const std::uint64_t started = now(publisher, core);
  // Compares by subtraction, since the sum itself would wrap: a start of max - kArtifactLifetimeMs
  // + 1 would give an expiry of 0.
  if (started > std::numeric_limits<std::uint64_t>::max() - kArtifactLifetimeMs) {
    outcome.final_error = tenvora::fail("Remote artifact expiry overflow");
    co_return outcome;
  }
  const std::uint64_t expires_at = started + kArtifactLifetimeMs;
  // The route, artifact id and expiry set here must equal those in the grant request and payload
  // below, as all three describe one artifact.
  ArtifactContext context;
  context.route_id = target.route_id;
  context.artifact_id = artifact_id;
  context.session_id = target.session_id;
  context.task_id = target.task_id;
  context.file_name = artifact.name;
  context.media_type = plaintext.media_type;
  context.plaintext_sha256 = plaintext.sha256;
  context.plaintext_size = plaintext.size;
  context.expires_at = expires_at;
  auto sealing = seal(publisher, core.identity(), device, context, plaintext);
  Result<EncryptedArtifact> encrypted = co_await std::move(sealing);
  // Sealing involves no relay, so its failure ends the publication instead of using up another
  // attempt.
  if (!encrypted) {
    outcome.final_error = std::move(encrypted).take_error();
    co_return outcome;
  }

  GrantRequest grant_request;
  grant_request.route_id = target.route_id;
  grant_request.artifact_id = artifact_id;
  grant_request.ciphertext_sha256 = encrypted->ciphertext_sha256;
  grant_request.ciphertext_size = encrypted->size;
  grant_request.expires_at = expires_at;
  auto granting = request_grant(publisher, core, capability, relay_origin, grant_request);
  Result<GrantResponse> grant = co_await std::move(granting);
  // The specific error is dropped here; once the attempts run out, the caller returns one general
  // message instead.
  if (!grant) co_return outcome;
  auto uploading =
      upload_encrypted(publisher, relay_origin, target.route_id, artifact_id, *encrypted, *grant);
  Result<void> uploaded = co_await std::move(uploading);
  if (!uploaded) co_return outcome;

  protocol::ArtifactCreated payload;
  payload.task_id = target.task_id;
  payload.artifact_id = artifact_id;
  payload.file_name = artifact.name;
  payload.media_type = plaintext.media_type;
  payload.size = plaintext.size;
  payload.sha256 = plaintext.sha256;
  // The same URL for each artifact of this relay; the payload's artifact id tells them apart.
  payload.download_url = relay_origin + std::string(kUploadPath);
  payload.expires_at = expires_at;
  outcome.payload = std::move(payload);
  co_return outcome;
}

// The files written since the start, then those of the list whose last publication to this
// route was given up, whatever their age: a failed file is not lost to a later call that starts
// after it was written.
std::vector<LocalArtifact> candidates(const PublicationRecord& record, const OfferScope& scope,
                                      const std::vector<LocalArtifact>& list,
                                      std::uint64_t started_ms) {
  // Recent files go first, so when the caller's cap cuts the list, retries of older files give
  // way. With a start of 5000, a file written at 3000 gets in only through the second loop.
  std::vector<LocalArtifact> kept = filter_publishable_artifacts(list, started_ms);
  std::set<std::string> paths;
  for (const LocalArtifact& entry : kept) paths.insert(entry.path);
  for (const LocalArtifact& entry : list) {
    // Entries from this loop did not pass the filter above, so the safety check is made here. The
    // path set keeps a file from being added twice.
    if (paths.contains(entry.path) || !safe_local_artifact(entry)) continue;
    if (!record.failed(scope, entry)) continue;
    paths.insert(entry.path);
    kept.push_back(entry);
  }
  return kept;
}

}  // namespace publishing

// For a single file: supplies a capability that lives in this frame for the whole publication. It
// touches no offer record, which is left to the caller.
asio::awaitable<Result<protocol::ArtifactCreated>> publish_one(ArtifactPublisher& publisher,
                                                               RemoteCore& core,
                                                               const PublishTarget& target,
                                                               const std::string& relay_origin,
                                                               const LocalArtifact& artifact) {
  PublicationCapability capability(target.route_id);
  auto publishing = publish_one(publisher, core, capability, target, relay_origin, artifact);
  Result<protocol::ArtifactCreated> payload = co_await std::move(publishing);
  co_return payload;
}

// Downloads once and then repeats only sealing, grant and upload, so a retry costs no second
// transfer from the sidecar. Download and device errors return at once, without a retry.
asio::awaitable<Result<protocol::ArtifactCreated>> publish_one(
    ArtifactPublisher& publisher, RemoteCore& core, PublicationCapability& capability,
    const PublishTarget& target, const std::string& relay_origin, const LocalArtifact& artifact) {
  using namespace publishing;
  auto downloading =
      download_plaintext(publisher, core.config(), target.local_session_id, artifact);
  Result<Plaintext> plaintext = co_await std::move(downloading);
  if (!plaintext) co_return std::move(plaintext).take_error();
  auto device = core.device(target.route_id);
  if (!device) co_return std::move(device).take_error();

  // Leaves the loop early on success or a final error; an outcome with neither starts the next
  // round with a new id and expiry.
  for (int attempt = 0; attempt < kAttemptsPerArtifact; ++attempt) {
    auto attempting = attempt_publication(publisher, core, capability, target, relay_origin,
                                          artifact, *device, *plaintext);
    Attempt outcome = co_await std::move(attempting);
    if (outcome.payload) co_return std::move(*outcome.payload);
    if (outcome.final_error) co_return std::move(*outcome.final_error);
  }
  co_return tenvora::fail("Remote artifact upload did not complete");
}

// Returns null when the HTTP seam cannot be made. The executor is passed to the seam first and
// moved into the publisher afterwards; that order matters.
std::shared_ptr<ArtifactPublisher> make_artifact_publisher(
    std::optional<asio::any_io_executor> blocking, std::filesystem::path scratch_folder) {
  using namespace publishing;
  auto http = fw::net::make_http_seam(blocking);
  if (!http) return nullptr;
  auto publisher = std::make_shared<ArtifactPublisher>();
  // One seam serves both directions; they are separate members, so either can be replaced alone.
  publisher->local = *http;
  publisher->relay = *http;
  publisher->blocking = std::move(blocking);
  // Shared ownership, because the sweep posted below holds its own reference and may still run
  // after the publisher is gone.
  publisher->scratch = std::make_shared<ScratchFolder>(std::move(scratch_folder));
  // At start rather than at the first publication: an earlier run's files go even if this run
  // publishes nothing.
  if (publisher->blocking)
    asio::post(*publisher->blocking, [scratch = publisher->scratch] { (void)scratch->prepare(); });
  return publisher;
}

// Reports no errors: missing seams or a failed listing give an empty vector, and a file that fails
// is left out while the rest go on. The publisher and core must outlive the call; the target is
// copied into the frame.
asio::awaitable<std::vector<PublishedArtifact>> publish_task_artifacts(
    ArtifactPublisher& publisher, RemoteCore& core, PublishTarget target,
    std::uint64_t task_started_ms) {
  using namespace publishing;
  std::vector<PublishedArtifact> published;
  if (!publisher.local || !publisher.relay) co_return published;
  auto listing = list_local_artifacts(publisher, core.config(), target.local_session_id);
  Result<std::vector<LocalArtifact>> list = co_await std::move(listing);
  if (!list) co_return published;

  // Files this route already holds an offer of are skipped before the cap, so new files are
  // never crowded out by old ones.
  std::vector<Chosen> chosen;
  // Read once, so that all claims of this call are judged at the same instant.
  const std::uint64_t at = now(publisher, core);
  const OfferScope scope{target.route_id, target.local_session_id};
  for (LocalArtifact& entry : candidates(publisher.record, scope, *list, task_started_ms)) {
    // Tested before claiming, so no claim is taken for an entry that would then be left out.
    if (chosen.size() == kMaxPublishedPerCall) break;
    auto claim = publisher.record.claim(scope, entry, at);
    if (!claim) continue;
    // The entry is moved only after claim() has read it. The loop variable refers into the
    // temporary vector returned by candidates(), not into the list itself.
    chosen.push_back(Chosen{std::move(entry), std::move(*claim)});
  }

  const std::string relay_origin = core.relay_origin();
  // Shared by all files of this call, while each grant request still asks it for the token.
  PublicationCapability capability(target.route_id);
  // Files are published one after another, so only one plaintext file is held at a time.
  for (Chosen& item : chosen) {
    auto publishing = publish_one(publisher, core, capability, target, relay_origin, item.artifact);
    Result<protocol::ArtifactCreated> payload = co_await std::move(publishing);
    // Skips the commit, so the record gets no offer for a file the relay did not confirm.
    if (!payload) continue;
    // Held from here: if this call is cut short, the offers made so far are forgotten with it.
    OfferHold offer = item.claim.commit(payload->artifact_id, payload->expires_at);
    published.push_back(PublishedArtifact{std::move(*payload), std::move(offer)});
  }
  co_return published;
}

}  // namespace tenvora_remote::artifact
