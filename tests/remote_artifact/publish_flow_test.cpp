/*
 * Runs artifact publication from the agent's file list to the phone's decryption, with fakes for
 * the agent server, the relay, the phone and the clock. A test fills agent.files, queues faults or
 * moves the time, then calls publish() for the listed files or publish_single() for one of them;
 * publish() yields just the files that got through, publish_single() also the error text. The
 * results are checked against the requests the fakes saw and the bytes the relay stored. Offers
 * are remembered between the calls of a test, so earlier publish() calls decide what later ones
 * return.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>
#include <filesystem>

#include "support/fake_peers.hpp"
#include "support/service_fixture.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/auth_headers.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_artifact/publish.hpp"

namespace {

using namespace tenvora_remote;
using namespace tenvora_remote::artifact;
using namespace tenvora_sidecar_client;
using artifact_test::agent_file;
using artifact_test::AgentFile;
using artifact_test::Bytes;
using artifact_test::RelayFault;

const std::string kRoute = remote_test::route_of(7);
// Saved in the secret store and handed to the fake relay as well: the two must hold the same value
// for an upload to be accepted.
const std::string kCapability = b64_encode(Bytes(32, 0x5c));
const std::string kOrigin = "https://relay.tenvora.example";
// In milliseconds, as are the expiry and window values derived from it.
constexpr std::uint64_t kStart = 1'800'000'000'000;

Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Counts the capability reads that reach the keychain.
class CountingSecrets : public MemorySecretStore {
 public:
  tenvora::Result<std::optional<CapabilitySecret>> load_capability(
      std::string_view route_id) override {
    // Counted before the read is made, so a read that fails counts too.
    ++reads;
    return MemorySecretStore::load_capability(route_id);
  }
  // Atomic because the keychain is reached on the pool's threads while the test reads the count on
  // its own.
  std::atomic<int> reads{0};
};

// The agent server, keeping sight of the last download's body as it is read.
class WatchedAgent : public fw::net::HttpSeam {
 public:
  explicit WatchedAgent(std::shared_ptr<fw::net::HttpSeam> agent) : agent_(std::move(agent)) {}

  // Valid while its publication reads it.
  artifact_test::ScriptedResponse* download = nullptr;

  // Passes the request on unchanged and notes the response when the URL is a download. The caller
  // still owns the response; this class keeps a bare pointer to it.
  boost::asio::awaitable<std::unique_ptr<fw::net::SeamResponse>> send(
      fw::net::HttpRequest request) override {
    // Decided before the request is moved away on the next line, after which its URL can no longer
    // be relied on.
    const bool downloads = request.url.find("/download") != std::string::npos;
    auto sending = agent_->send(std::move(request));
    std::unique_ptr<fw::net::SeamResponse> response = co_await std::move(sending);
    if (downloads) download = dynamic_cast<artifact_test::ScriptedResponse*>(response.get());
    co_return response;
  }

 private:
  std::shared_ptr<fw::net::HttpSeam> agent_;
};

class PublishFlowTest : public ::testing::Test {
 protected:
  // Puts one paired phone into the state and its capability into the secret store, then builds the
  // core over both. The relay and the publisher read the same clock, so a test moves both by
  // assigning to now.
  PublishFlowTest() {
    PersistedRemoteState state = PersistedRemoteState::fresh(remote_test::fixed_identity());
    state.devices.push_back(artifact_test::device_for(phone, kRoute));
    EXPECT_TRUE(secrets->save_capability(kRoute, {SecretText(kCapability)}));
    core = make_core(std::make_shared<FileRemoteStateStore>(dir / "remote.json"), state,
                     remote_test::sidecar());
    relay.clock = [this] { return now.load(); };
    publisher.local = agent.http();
    publisher.relay = relay.http();
    publisher.clock = [this] { return now.load(); };
    // Typed handles on the same two objects the publisher sends through, kept for reading back the
    // requests they saw.
    local_http = std::static_pointer_cast<artifact_test::FakeSeam>(publisher.local);
    relay_http = std::static_pointer_cast<artifact_test::FakeSeam>(publisher.relay);
  }

  // Secrets, identity and origin stay the same for every core built here, so a test can replace
  // the core with one that differs just in its store, state or sidecar settings.
  std::shared_ptr<RemoteCore> make_core(std::shared_ptr<RemoteStateStore> store,
                                        PersistedRemoteState state, SidecarConfig config) {
    return std::make_shared<RemoteCore>(
        std::move(store), secrets, remote_test::fixed_identity(),
        RuntimeState{std::move(state), std::nullopt, {}, {}}, std::move(config), nullptr, kOrigin,
        RemoteCoreLinks{nullptr, fw::system_clock(), pool.get_executor()});
  }

  // The start time separates new files from old ones: the fake agent's files count as new for
  // kStart, but as old for a start 60,000 ms later.
  std::vector<protocol::ArtifactCreated> publish(std::uint64_t started = kStart) {
    return artifact_test::announced(
        runtime.run(publish_task_artifacts(publisher, *core, target, started)));
  }

  // Goes past the listing and the record of offers: it neither looks up whether the file was
  // offered nor marks it so. The path must already be in agent.files, because operator[] would add
  // an empty entry for an unknown one.
  tenvora::Result<protocol::ArtifactCreated> publish_single(const std::string& path) {
    LocalArtifact entry{path, std::nullopt, path, "text", agent.files[path].bytes.size(), 1};
    return runtime.run(publish_one(publisher, *core, target, kOrigin, entry));
  }

  // The file the relay stored for a payload, opened as the phone opens it.
  tenvora::Result<Bytes> open(const protocol::ArtifactCreated& payload) {
    const auto it = relay.stored.find(payload.artifact_id);
    if (it == relay.stored.end()) return tenvora::fail("not stored");
    // Rebuilt from the announced payload plus the route and session ids, not taken from the
    // publisher, so a successful open shows that the announcement holds what the phone needs.
    const ArtifactContext context{kRoute,          payload.artifact_id, target.session_id,
                                  payload.task_id, payload.file_name,   payload.media_type,
                                  payload.sha256,  payload.size,        payload.expires_at};
    return artifact_test::open_as_phone(it->second.bytes, context, remote_test::fixed_identity(),
                                        phone);
  }

  // Counts the requests whose URL contains the given text, including those that were answered with
  // a fault.
  std::size_t count(const std::shared_ptr<artifact_test::FakeSeam>& http, std::string_view what) {
    std::size_t n = 0;
    for (const auto& seen : http->seen()) n += seen.request.url.find(what) != std::string::npos;
    return n;
  }
  // The ids of the grant requests in the order they were sent. Grants are the POSTs and uploads
  // the PUTs; a grant that failed is listed too, so the last two ids after a retry are its two
  // attempts.
  std::vector<std::string> granted_ids() {
    std::vector<std::string> ids;
    for (const auto& seen : relay_http->seen()) {
      if (seen.request.method != "POST") continue;
      ids.emplace_back(boost::json::parse(seen.request.body).at("artifact_id").as_string());
    }
    return ids;
  }

  // The keychain and the state file are reached on this pool, as on the runtime's.
  boost::asio::thread_pool pool{2};
  remote_test::TempDir dir;
  artifact_test::PrivateTmp tmp;
  artifact_test::Phone phone = artifact_test::phone(7);
  std::shared_ptr<CountingSecrets> secrets = std::make_shared<CountingSecrets>();
  // Declared after the pool, and so released before it: the core holds the pool's executor.
  std::shared_ptr<RemoteCore> core;
  // One minute past kStart. A file published at this time expires one hour later, at kStart +
  // 3,660,000.
  std::atomic<std::uint64_t> now{kStart + 60'000};
  artifact_test::FakeAgent agent;
  artifact_test::FakeRelay relay{b64_encode(remote_test::fixed_identity().identity_public()),
                                 kCapability};
  ArtifactPublisher publisher;
  std::shared_ptr<artifact_test::FakeSeam> local_http, relay_http;
  // The ids go to different places: local-1 into the agent server's URLs, session-1 into the
  // sealed context, and task-1 into the announced payload.
  PublishTarget target{kRoute, "local-1", "session-1", "task-1"};
  // Declared last and so destroyed first, while the objects its coroutines refer to still exist.
  artifact_test::TestRuntime runtime;
};

// The sizes run from no bytes at all to 300,000, which the agent server sends in several pieces.
TEST_F(PublishFlowTest, EveryNewFileReachesThePhoneOnceAndOpens) {
  agent.files["empty.txt"] = agent_file({}, "text/plain");
  agent.files["notes/short.md"] =
      agent_file(text_bytes("# Notes\nshort text\n"), "text/markdown; charset=utf-8");
  agent.files["chart.png"] = agent_file(artifact_test::pattern(3000, 3), "image/png");
  agent.files["big.bin"] =
      agent_file(artifact_test::pattern(300'000, 4), "application/octet-stream");

  const auto published = publish();
  ASSERT_EQ(published.size(), 4u);
  std::set<std::string> names;
  for (const auto& payload : published) {
    names.insert(payload.file_name);
    // The payload carries the last part of the path, so the one file in a folder has to be mapped
    // back to its key.
    const std::string path = payload.file_name == "short.md" ? "notes/short.md" : payload.file_name;
    const Bytes& original = agent.files[path].bytes;
    EXPECT_EQ(payload.task_id, "task-1");
    EXPECT_EQ(payload.size, original.size());
    EXPECT_EQ(payload.sha256, artifact_test::sha256_b64(original));
    EXPECT_EQ(payload.download_url, kOrigin + "/v1/artifacts");
    EXPECT_EQ(payload.expires_at, now.load() + 3'600'000);
    EXPECT_TRUE(validate_b64<16>(payload.artifact_id));
    auto opened = open(payload);
    ASSERT_TRUE(opened) << payload.file_name << ": " << opened.error();
    EXPECT_EQ(*opened, original) << payload.file_name;
  }
  // Four payloads with four different names: none was announced twice.
  EXPECT_EQ(names, (std::set<std::string>{"empty.txt", "short.md", "chart.png", "big.bin"}));
  // The media type is the part before the parameters.
  for (const auto& payload : published) {
    if (payload.file_name != "short.md") continue;
    EXPECT_EQ(payload.media_type, "text/markdown");
  }
  // The empty file is the header alone.
  std::size_t header_only = 0;
  for (const auto& seen : relay_http->seen()) {
    if (seen.request.method != "PUT" || seen.file_body.size() != 56) continue;
    ++header_only;
    EXPECT_EQ(seen.header("content-length"), "56");
  }
  EXPECT_EQ(header_only, 1u);
  EXPECT_TRUE(relay.refusals.empty());
  // Nothing is left in the temporary folder: neither plaintext copies nor sealed files.
  EXPECT_TRUE(tmp.names().empty());

  // The same files again: not downloaded, not offered.
  const std::size_t downloads = count(local_http, "/download");
  EXPECT_TRUE(publish().empty());
  EXPECT_EQ(count(local_http, "/download"), downloads);
}

// Header names are compared with their order and letter case, so a reordered or respelled header
// fails here even where HTTP would treat it as equal.
TEST_F(PublishFlowTest, RequestsCarryTheirHeadersInOrderAndTheirLimits) {
  agent.files["a.txt"] = agent_file(text_bytes("hello"));
  // Three different values, so the assertions below tell which limit reached which request: 1001
  // for the list, 1002 for the grant, 1003 as the idle limit of both transfers.
  publisher.limits = {std::chrono::milliseconds(1001), std::chrono::milliseconds(1002),
                      std::chrono::milliseconds(1003)};
  ASSERT_EQ(publish().size(), 1u);

  const auto local = local_http->seen();
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0].request.url, "http://127.0.0.1:9/v1/sessions/local-1/artifacts");
  EXPECT_EQ(local[1].request.url,
            "http://127.0.0.1:9/v1/sessions/local-1/artifacts/download?path=a.txt");
  for (const auto& seen : local) {
    EXPECT_EQ(seen.request.method, "GET");
    EXPECT_EQ(seen.request.headers,
              (fw::net::HeaderList{{"x-quillomast-token", std::string(64, 'a')},
                                   {"cache-control", "no-store"}}));
  }
  EXPECT_EQ(local[0].request.time_limit, std::chrono::milliseconds(1001));
  // A transfer has an idle limit but no total one, so a large file on a slow line is not cut off
  // while bytes still move.
  EXPECT_FALSE(local[1].request.time_limit);
  EXPECT_EQ(local[1].request.idle_limit, std::chrono::milliseconds(1003));

  const auto remote = relay_http->seen();
  ASSERT_EQ(remote.size(), 2u);
  const auto& grant = remote[0];
  EXPECT_EQ(grant.request.url, kOrigin + "/v1/artifacts/grants");
  std::vector<std::string> names;
  for (const auto& [name, value] : grant.request.headers) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"authorization", "x-tenvora-route-id", "x-tenvora-role",
                                      "x-tenvora-timestamp", "x-tenvora-nonce",
                                      "x-tenvora-signature", "Content-Type", "Cache-Control"}));
  EXPECT_EQ(grant.header("content-type"), "application/json");
  EXPECT_EQ(grant.request.time_limit, std::chrono::milliseconds(1002));
  const auto body = boost::json::parse(grant.request.body).as_object();
  // Compared as raw text to pin down that route_id is the first key written.
  EXPECT_EQ(grant.request.body.substr(0, 12), R"({"route_id":)");
  // The 56 bytes of the header, the 5 of hello and 16 more from sealing make 77, the same number
  // the upload must declare as its content length.
  EXPECT_EQ(body.at("ciphertext_size").as_int64(), 56 + 5 + 16);

  const auto& upload = remote[1];
  EXPECT_EQ(upload.request.method, "PUT");
  EXPECT_EQ(upload.request.url, kOrigin + "/v1/artifacts");
  names.clear();
  for (const auto& [name, value] : upload.request.headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "Content-Type", "Content-Length",
                                             "X-Tenvora-Route-Id", "X-Tenvora-Artifact-Id",
                                             "Cache-Control"}));
  EXPECT_EQ(upload.header("content-type"), "application/octet-stream");
  EXPECT_EQ(upload.header("content-length"), "77");
  EXPECT_EQ(upload.header("x-tenvora-route-id"), kRoute);
  EXPECT_EQ(upload.request.idle_limit, std::chrono::milliseconds(1003));
  EXPECT_FALSE(upload.request.time_limit);
  // The sealed bytes are sent from a file rather than held in the request.
  EXPECT_TRUE(upload.request.body_file.has_value());
}

// The flag selects the queue the fault goes into: the relay's answers to grants or its answers to
// uploads.
struct FaultCase {
  const char* name;
  bool on_grant;
  RelayFault fault;
};

// The fault is queued once, so the first attempt meets it and the second finds a relay that
// behaves. An upload fault also leads to a second grant: a retry starts over with a new id instead
// of sending the same upload again.
TEST_F(PublishFlowTest, AFailedGrantOrUploadIsRetriedOnceUnderANewId) {
  const FaultCase cases[] = {
      {"grant unreachable", true, RelayFault::Unreachable},
      {"grant status 200", true, RelayFault::Status200},
      {"grant extra key", true, RelayFault::ExtraKey},
      {"grant not json", true, RelayFault::NotJson},
      {"grant reply too large", true, RelayFault::TooLarge},
      {"grant window 330,001 ms", true, RelayFault::WindowTooLong},
      {"grant window closed", true, RelayFault::WindowClosed},
      {"grant window past expiry", true, RelayFault::WindowPastExpiry},
      {"grant other id", true, RelayFault::OtherArtifactId},
      {"grant other hash", true, RelayFault::OtherHash},
      {"grant other size", true, RelayFault::OtherSize},
      {"grant other expiry", true, RelayFault::OtherExpiry},
      {"grant token of 31 bytes", true, RelayFault::ShortToken},
      {"grant padded token", true, RelayFault::PaddedToken},
      {"upload unreachable", false, RelayFault::Unreachable},
      {"upload status 200", false, RelayFault::Status200},
      {"upload Stored", false, RelayFault::StoredCapitalised},
      {"upload other id", false, RelayFault::OtherArtifactId},
      {"upload extra key", false, RelayFault::ExtraKey},
      {"upload reply too large", false, RelayFault::TooLarge},
  };
  agent.files["a.txt"] = agent_file(text_bytes("payload"));
  for (const auto& c : cases) {
    // Emptied for each case, so that the single stored file found below belongs to this one.
    relay.stored.clear();
    (c.on_grant ? relay.grant_faults : relay.upload_faults).push_back(c.fault);
    // The relay's list of requests grows over all the cases, so the two new grants are measured
    // from here.
    const std::size_t grants_before = granted_ids().size();
    // The single call is needed because the same unchanged file is published in each case;
    // publish() would offer it just once.
    auto payload = publish_single("a.txt");
    ASSERT_TRUE(payload) << c.name << ": " << payload.error();
    const auto ids = granted_ids();
    ASSERT_EQ(ids.size(), grants_before + 2) << c.name;
    EXPECT_NE(ids[ids.size() - 2], ids.back()) << c.name;
    EXPECT_EQ(payload->artifact_id, ids.back()) << c.name;
    EXPECT_EQ(relay.stored.size(), 1u) << c.name;
    EXPECT_TRUE(open(*payload)) << c.name;
  }
  EXPECT_TRUE(tmp.names().empty());
}

TEST_F(PublishFlowTest, AFileWhoseTwoAttemptsFailIsLeftOutAndOfferedNextTime) {
  agent.files["a.txt"] = agent_file(text_bytes("first"));
  agent.files["b.txt"] = agent_file(text_bytes("second"));
  // Files are published in list order: a.txt takes both faults.
  relay.grant_faults = {RelayFault::Status200, RelayFault::OtherHash};
  auto first = publish();
  // Both of a.txt's attempts are used up by the faults, yet the call goes on to b.txt instead of
  // ending there.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].file_name, "b.txt");
  auto direct = publish_single("a.txt");  // the texts, seen through the single call
  ASSERT_TRUE(direct);
  relay.stored.clear();
  relay.upload_faults = {RelayFault::StoredCapitalised, RelayFault::OtherArtifactId};
  agent.files["c.txt"] = agent_file(text_bytes("third"));
  auto failed = publish_single("c.txt");
  ASSERT_FALSE(failed);
  // The caller gets one general text once both attempts are spent, not the relay's particular
  // fault.
  EXPECT_EQ(failed.error(), "Remote artifact upload did not complete");

  // a.txt was never offered through the record, so a later call offers it; b.txt not again.
  auto later = publish();
  std::set<std::string> names;
  for (const auto& p : later) names.insert(p.file_name);
  // c.txt is here as well, since its failed single call left nothing in the record.
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "c.txt"}));
}

// A later call may start after a left-out file was written (the next turn of a conversation): the
// file is still tried there, while an old file that was never tried stays out.
TEST_F(PublishFlowTest, ALeftOutFileIsTriedAgainByACallThatStartsAfterIt) {
  AgentFile silent = agent_file(text_bytes("left out"));
  silent.unreachable = true;
  agent.files["left.txt"] = silent;
  // The file is left out but remembered as tried, and that is what lets the later call take it up.
  EXPECT_TRUE(publish(kStart).empty());

  agent.files["left.txt"].unreachable = false;
  agent.files["untried.txt"] = agent_file(text_bytes("never tried"));
  const std::uint64_t a_minute_later = kStart + 60'000;
  // Both files are older than this start. left.txt passes because of its earlier attempt, while
  // untried.txt has none and is skipped.
  const auto later = publish(a_minute_later);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].file_name, "left.txt");
  ASSERT_TRUE(open(later[0]));
  EXPECT_EQ(*open(later[0]), text_bytes("left out"));
  EXPECT_TRUE(publish(a_minute_later).empty()) << "offered once";
}

// With 40 files the calls give 32, then 8, then 0. The limit of 32 counts files still to be
// offered; applied to the list as it stands, it would pick the same first 32 again and the last 8
// would never be reached.
TEST_F(PublishFlowTest, OldOffersDoNotCrowdOutNewFilesAndExpireAfterAnHour) {
  for (int i = 0; i < 40; ++i)
    agent.files["f" + std::to_string(100 + i) + ".txt"] = agent_file(text_bytes(std::to_string(i)));
  EXPECT_EQ(publish().size(), 32u);
  EXPECT_EQ(publish().size(), 8u);
  EXPECT_EQ(publish().size(), 0u);
  // A changed file is a new file.
  agent.files["f100.txt"].bytes = text_bytes("changed");
  EXPECT_EQ(publish().size(), 1u);
  // Once the offers have expired, everything is offered again, 32 at a time.
  now += 3'600'000;
  // All 40 offers have lapsed, so the limit applies again as it did on the first call.
  EXPECT_EQ(publish().size(), 32u);
}

// Two conversations of one route writing the same relative path hold two files: each is offered
// to the phone, and neither offer blocks or replaces the other's.
TEST_F(PublishFlowTest, TwoConversationsOfARouteOfferTheirOwnFileOfOnePath) {
  agent.files["out/report.md"] = agent_file(text_bytes("first conversation"));
  const auto first = publish();
  ASSERT_EQ(first.size(), 1u);
  target.local_session_id = "local-2";
  target.task_id = "task-2";
  const auto second = publish();
  ASSERT_EQ(second.size(), 1u) << "the other conversation's offer blocked this one";
  EXPECT_NE(second[0].artifact_id, first[0].artifact_id);
  EXPECT_TRUE(publish().empty()) << "offered once in its own conversation";
  // The task id stays task-2 here, so this also shows that an offer holds for its conversation
  // whatever the task.
  target.local_session_id = "local-1";
  EXPECT_TRUE(publish().empty()) << "the first conversation's offer still holds";
}

// A list of 120 entries is not refused for its length: the call takes 32 and leaves the rest for
// later ones.
TEST_F(PublishFlowTest, ListsOfAnyLengthArePublishedThirtyTwoAtATime) {
  for (int i = 0; i < 120; ++i)
    agent.files["f" + std::to_string(1000 + i) + ".txt"] = agent_file(text_bytes("x"));
  EXPECT_EQ(publish().size(), 32u);
}

TEST_F(PublishFlowTest, ListingFailuresPublishNothing) {
  agent.files["a.txt"] = agent_file(text_bytes("x"));
  // Applies one fault, publishes, then restores the agent, so that no case carries over into the
  // next. The case that succeeds has to come last: it records a.txt as offered, after which a
  // result of 0 would prove nothing.
  const auto try_list = [&](auto change) {
    change();
    auto published = publish();
    agent.list_body.reset();
    agent.list_status = 200;
    agent.list_unreachable = false;
    return published.size();
  };
  EXPECT_EQ(try_list([&] { agent.list_unreachable = true; }), 0u);
  EXPECT_EQ(try_list([&] { agent.list_status = 500; }), 0u);
  EXPECT_EQ(try_list([&] { agent.list_body = "not json"; }), 0u);
  EXPECT_EQ(try_list([&] {
              std::string body = artifact_test::FakeAgent::list_of(agent.files);
              // The spaces go in ahead of the last two characters and bring the body to 524,289
              // bytes in all. They leave the JSON valid, so its length is the one thing that can
              // cause the refusal.
              body.insert(body.size() - 2, std::string(524'289 - body.size(), ' '));
              agent.list_body = body;
            }),
            0u);
  // Exactly 524,288 bytes are read.
  EXPECT_EQ(try_list([&] {
              std::string body = artifact_test::FakeAgent::list_of(agent.files);
              body.insert(body.size() - 2, std::string(524'288 - body.size(), ' '));
              agent.list_body = body;
            }),
            1u);
}

// Without a sidecar token the list is not even requested, rather than requested with an empty
// token header.
TEST_F(PublishFlowTest, NoTokenNoRequest) {
  agent.files["a.txt"] = agent_file(text_bytes("x"));
  auto config = remote_test::sidecar();
  config.sidecar_token.clear();
  // Read before the old core goes: its state guard must not outlive it.
  const auto persisted = core->lock_state().value()->persisted;
  core = make_core(core->state_store(), persisted, config);
  EXPECT_TRUE(publish().empty());
  EXPECT_TRUE(local_http->seen().empty());
}

// The change is applied to a file that would otherwise publish, so the expected text results from
// that change alone.
struct DownloadCase {
  const char* name;
  std::function<void(AgentFile&)> change;
  std::string error;  // empty: published
};

TEST_F(PublishFlowTest, DownloadFaultsSkipTheFileWithTheirText) {
  // Two pairs are easily confused. A body that ends early but cleanly is a changed length, while
  // one cut off in the middle is a failed response. A declared length over the largest is refused
  // as too large although just four bytes would arrive, so it is judged before the body is
  // counted.
  const DownloadCase cases[] = {
      {"unreachable", [](AgentFile& f) { f.unreachable = true; },
       "local artifact download is unavailable"},
      {"status 404", [](AgentFile& f) { f.status = 404; }, "local artifact download failed"},
      {"no length", [](AgentFile& f) { f.no_content_length = true; },
       "local artifact length is unavailable"},
      {"length not a number", [](AgentFile& f) { f.content_length = "ten"; },
       "local artifact length is unavailable"},
      {"length over the largest", [](AgentFile& f) { f.content_length = "104831945"; },
       "local artifact is too large"},
      {"declared more than sent", [](AgentFile& f) { f.short_at = 3; },
       "local artifact length changed"},
      {"body cut", [](AgentFile& f) { f.cut_at = 2; }, "Remote HTTP response failed"},
      {"type without subtype", [](AgentFile& f) { f.content_type = "text/"; },
       "invalid local artifact media type"},
      {"type without slash", [](AgentFile& f) { f.content_type = "text"; },
       "invalid local artifact media type"},
      {"type with a control byte", [](AgentFile& f) { f.content_type = "text/plain\x01"; },
       "invalid local artifact media type"},
      {"type with parameters",
       [](AgentFile& f) { f.content_type = "  Text/Plain ; charset=utf-8"; }, ""},
      {"no type", [](AgentFile& f) { f.content_type = ""; }, "invalid local artifact media type"},
  };
  for (const auto& c : cases) {
    AgentFile file = agent_file(text_bytes("data"));
    c.change(file);
    agent.files["a.txt"] = file;
    auto result = publish_single("a.txt");
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
  }
  agent.files["a.txt"] = agent_file(text_bytes("data"), "  Text/Plain ; charset=utf-8");
  auto typed = publish_single("a.txt");
  ASSERT_TRUE(typed);
  // Spaces and parameters are removed, but the letter case stays as the agent sent it.
  EXPECT_EQ(typed->media_type, "Text/Plain");
  // Holds after the failures as well as the successes: a download that was given up leaves no
  // partial copy behind.
  EXPECT_TRUE(tmp.names().empty());
}

TEST_F(PublishFlowTest, ABodyLongerThanItsLengthIsChangedToo) {
  AgentFile file = agent_file(text_bytes("data and more"));
  // 13 bytes arrive against a declared 4. Stopping at the declared length would yield a plausible
  // file reading "data", which is why the excess has to be noticed.
  file.content_length = "4";
  agent.files["a.txt"] = file;
  // The declared length bounds nothing here: the read counts what arrives.
  auto result = publish_single("a.txt");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "local artifact length changed");
}

// These failures keep their own text instead of the general one for spent attempts, and the relay
// sees no request for them.
TEST_F(PublishFlowTest, FinalFailuresEndTheFileAtOnce) {
  agent.files["a.txt"] = agent_file(text_bytes("x"));
  // Adding the hour of 3,600,000 ms to a time 10 below the largest value would wrap around to a
  // moment long past.
  now = std::numeric_limits<std::uint64_t>::max() - 10;
  auto overflow = publish_single("a.txt");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), "Remote artifact expiry overflow");
  EXPECT_TRUE(relay_http->seen().empty());
  // Put back first, or the next case would end at the expiry again and not get as far as sealing.
  now = kStart;

  // No phone exchange key yet: sealing fails, nothing is asked of the relay.
  DeviceChange<bool> forget_key = [](PersistedDevice& d, auto&) -> tenvora::Result<bool> {
    d.peer_exchange_public_key.reset();
    return true;
  };
  ASSERT_TRUE(runtime.run(core->update_device<bool>(kRoute, std::move(forget_key))));
  auto unsealed = publish_single("a.txt");
  ASSERT_FALSE(unsealed);
  EXPECT_EQ(unsealed.error(), "peer exchange key is not established");
  EXPECT_TRUE(relay_http->seen().empty());

  // The state holds a device for route 7 alone, so nothing is found for route 9.
  auto unknown = runtime.run(
      publish_one(publisher, *core, PublishTarget{remote_test::route_of(9), "l", "s", "t"}, kOrigin,
                  LocalArtifact{"a.txt", std::nullopt, "a.txt", "text", 1, 1}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Remote device is unavailable");
}

TEST_F(PublishFlowTest, WithoutACapabilityBothAttemptsFail) {
  agent.files["a.txt"] = agent_file(text_bytes("x"));
  ASSERT_TRUE(secrets->delete_capability(kRoute));
  auto result = publish_single("a.txt");
  ASSERT_FALSE(result);
  // This counts as a failed attempt, not a final failure, so the general text comes back. No grant
  // is requested without the capability.
  EXPECT_EQ(result.error(), "Remote artifact upload did not complete");
  EXPECT_TRUE(relay_http->seen().empty());
}

// A keychain that prompts while nobody is at the desk costs each publication one read within
// its limit, not one per file and attempt.
TEST_F(PublishFlowTest, TheCapabilityIsReadOncePerPublication) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    agent.files[name] = agent_file(text_bytes(name));
  secrets->fail_reads = true;
  EXPECT_TRUE(publish().empty());
  // Three files with two attempts each would make six reads if the failure were not kept for the
  // whole publication.
  EXPECT_EQ(secrets->reads, 1);
  EXPECT_TRUE(relay_http->seen().empty());

  secrets->fail_reads = false;
  relay.grant_faults = {RelayFault::Status200};  // the first file takes a second attempt
  EXPECT_EQ(publish().size(), 3u);
  // One read for the failed publication and one for this: the retry uses the capability already
  // read. The retry does add a grant, which makes four for three files.
  EXPECT_EQ(secrets->reads, 2);
  EXPECT_EQ(granted_ids().size(), 4u);
}

TEST_F(PublishFlowTest, SealingOnABlockingPoolGivesTheSameResult) {
  // A pool for the publisher's blocking work, separate from the fixture's member of the same name,
  // which serves the core.
  boost::asio::thread_pool pool(2);
  publisher.blocking = pool.get_executor();
  agent.files["a.bin"] = agent_file(artifact_test::pattern(200'000, 9), "application/octet-stream");
  const auto published = publish();
  ASSERT_EQ(published.size(), 1u);
  auto opened = open(published[0]);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, agent.files["a.bin"].bytes);
  pool.join();
}

// A crash during an upload leaves its sealed file (up to 100 MiB) behind: such files live in the
// application's own folder, which the next start empties on the blocking pool before any file of
// its own is made there.
TEST_F(PublishFlowTest, TemporaryFilesLiveInAFolderThatTheNextStartEmpties) {
  const std::filesystem::path folder = dir / "state" / "artifact-temp";
  std::filesystem::create_directories(folder);
  remote_test::write_text(folder / "tenvora-artifact-Ab12Cd", "sealed bytes of a crashed upload");
  remote_test::write_text(folder / "tenvora-artifact-Ef34Gh", "and of another");

  // Stands in for the blocking pool but works only when run is called, so the test can look at the
  // folder before and after the sweep.
  boost::asio::io_context blocking;
  const auto started = make_artifact_publisher(blocking.get_executor(), folder);
  ASSERT_TRUE(started);
  EXPECT_EQ(remote_test::names_in(folder).size(), 2u) << "swept on the caller's thread";
  blocking.run();
  EXPECT_TRUE(remote_test::names_in(folder).empty()) << "an earlier run's files were kept";
  EXPECT_EQ(remote_test::mode_of(folder), 0700u);

  // This run's files go there, and none is left once published.
  started->blocking.reset();
  started->local = agent.http();
  const auto relay_seen = relay.http();
  started->relay = relay_seen;
  started->clock = publisher.clock;
  agent.files["a.txt"] = agent_file(text_bytes("sealed where the next start looks"));
  const auto published = artifact_test::announced(
      runtime.run(publish_task_artifacts(*started, *core, target, kStart)));
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(open(published[0]));
  std::size_t uploads = 0;
  for (const auto& seen : relay_seen->seen()) {
    if (seen.request.method != "PUT") continue;
    ++uploads;
    ASSERT_TRUE(seen.request.body_file);
    // Read from the upload request because the sealed file itself is gone by the time publication
    // ends.
    EXPECT_EQ(seen.request.body_file->parent_path(), folder);
  }
  EXPECT_EQ(uploads, 1u);
  EXPECT_TRUE(remote_test::names_in(folder).empty());
  EXPECT_TRUE(tmp.names().empty()) << "a file went to the system's temporary folder";
}

// The downloaded plaintext is written on the blocking pool, one piece at a time: the runtime
// reads a piece only once the pool has written the one before, and never writes one itself.
// Both are run by hand here, so each step is seen.
TEST_F(PublishFlowTest, TheDownloadIsWrittenOnTheBlockingPool) {
  // 300,000 bytes in pieces of 65,536 are four full pieces, 262,144 bytes, and a fifth of 37,856.
  constexpr std::size_t kPieces = 5;  // the agent server sends 65,536 bytes at a time
  agent.files["big.bin"] =
      agent_file(artifact_test::pattern(300'000, 5), "application/octet-stream");
  const auto watched = std::make_shared<WatchedAgent>(agent.http());
  publisher.local = watched;
  boost::asio::io_context tasks;
  boost::asio::io_context blocking;
  // A pool stays up with nothing to do.
  const auto pool_up = boost::asio::make_work_guard(blocking);
  publisher.blocking = blocking.get_executor();
  std::optional<std::vector<protocol::ArtifactCreated>> published;
  // The result is set by the completion handler, so published stays empty until the whole
  // publication is over.
  boost::asio::co_spawn(tasks, publish_task_artifacts(publisher, *core, target, kStart),
                        [&](std::exception_ptr, std::vector<PublishedArtifact> files) {
                          published = artifact_test::announced(std::move(files));
                        });
  // Runs the runtime's side until it has nothing ready, which leaves the download waiting for the
  // pool.
  const auto settle = [&tasks] {
    while (tasks.poll() > 0) {
    }
  };

  std::size_t pool_jobs = 0;
  settle();
  ASSERT_NE(watched->download, nullptr);
  // Used in the loop below and not after it, since the response goes away once its file has been
  // dealt with.
  const artifact_test::ScriptedResponse& body = *watched->download;
  while (true) {
    // With no pool job done no piece may have been read, after one job at most one, and so on. A
    // runtime that read ahead or wrote a piece itself would get in front of this count.
    ASSERT_LE(body.pieces_read(), pool_jobs) << "a piece was read before the pool wrote the last";
    if (body.pieces_read() == kPieces) break;
    // Exactly one job must be waiting. With none, the download would be stalled or would not be
    // using the pool at all.
    ASSERT_EQ(blocking.poll_one(), 1u) << "the download waits on nothing the pool holds";
    ++pool_jobs;
    settle();
  }

  // Later steps also wait for the fixture's real pool, where the keychain is read, so run_one
  // blocks until an answer arrives. The hand-run pool is polled first, because the runtime may be
  // waiting for a job that sits there.
  while (!published && (blocking.poll() > 0 || tasks.run_one() > 0)) {
  }
  ASSERT_TRUE(published);
  ASSERT_EQ(published->size(), 1u);
  auto opened = open(published->front());
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, agent.files["big.bin"].bytes);
}

}  // namespace
