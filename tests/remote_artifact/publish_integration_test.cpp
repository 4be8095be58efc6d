/*
 * Publishes files end to end over real HTTP and checks what the phone receives. A test seeds files
 * into the agent server with seed(), optionally sets faults on the relay, then calls publish(),
 * which returns the announced files; phone_opens() downloads and decrypts one of them, and
 * granted_ids() shows how many grants were asked for. Both servers live for the whole suite and
 * are reset before each test, while the app, client and publisher are new for each test. Failure
 * tests first expect an empty publication, then clear the faults and publish again, proving that a
 * failed file was not recorded as offered.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "framework/net/http_seam.hpp"
#include "support/artifact_support.hpp"
#include "support/dev_agent_server.hpp"
#include "support/paired_route.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote_artifact/publish.hpp"
#include "tenvora_sidecar_client/bounded_read.hpp"

namespace {

using namespace tenvora_remote;
using namespace tenvora_remote::artifact;
using namespace tenvora_sidecar_client;
using artifact_test::Bytes;
namespace json = boost::json;

// One value for three places: the agent server is started with it, the sidecar configuration
// carries it, and agent_call() sends it as a header.
const std::string kToken(64, 'c');

// Publishing over real HTTP: the development agent server serves the files, the development
// relay grants, stores and hands them to the phone, which opens them.
class PublishIntegrationTest : public ::testing::Test {
 protected:
  // Starting the servers once keeps the tests short, but their state then outlives a test, which
  // is why SetUp() resets both before anything is seeded.
  static void SetUpTestSuite() {
    relay_ = new remote_test::DevRelay();
    agent_ = new artifact_test::DevAgentServer(kToken);
  }
  static void TearDownTestSuite() {
    delete relay_;
    delete agent_;
  }

  void SetUp() override {
    relay_->reset(app);
    auto http = fw::net::make_http_seam();
    ASSERT_TRUE(http) << http.error();
    client = *http;
    // Goes through client, so it has to come after the assignment above.
    agent_call("POST", "/__control/reset", "");

    SidecarConfig config{agent_->ws_url(), kToken, "Studio Desktop", "macos", "0.1.15"};
    paired = artifact_test::pair_through_relay(app, *relay_, dir / "remote.json", config, secrets,
                                               workers);
    service = paired.service;
    route = paired.route_id;
    // "local-1" must be the session that seed() fills, or there would be nothing to publish. The
    // phone side uses target.session_id, here "session-1", when it opens a file.
    target = PublishTarget{route, "local-1", "session-1", "task-1"};

    publisher.local = client;
    publisher.relay = client;
    // Generous limits, so that a test without faults does not run into them. The tests of silent
    // or stalled transfers shorten just the one they exercise.
    publisher.limits = {std::chrono::seconds(10), std::chrono::seconds(10),
                        std::chrono::seconds(10)};
  }

  // Runs the request to its end on the app before returning, so a reset or seed has been answered
  // when the next step starts. The reply is read up to 1 MiB and has to be JSON, whichever control
  // path is called.
  json::value agent_call(const std::string& method, const std::string& path,
                         const std::string& body) {
    fw::net::HttpRequest request;
    request.method = method;
    request.url = agent_->http_url() + path;
    request.headers = {{"x-quillomast-token", kToken}, {"content-type", "application/json"}};
    request.body = body;
    request.time_limit = std::chrono::seconds(10);
    auto response = app.run(client->send(std::move(request)));
    if (!response) throw std::runtime_error("agent server control failed: " + path);
    auto text = app.run(read_bounded(*response, 1 << 20));
    return json::parse(text.value());
  }

  // Puts files into the agent server's session "local-1".
  void seed(const std::vector<std::pair<std::string, Bytes>>& files, const std::string& mime = "") {
    // Encodes each file as base64 with the + and / alphabet and = padding. Three bytes form a
    // 24-bit number that is cut into four 6-bit digits; bytes missing at the end count as zero and
    // their digits become "=". A single 'a' (0x61) gives n = 0x610000, digits 24 and 16, so
    // "YQ==". An empty file skips the loop and is sent as an empty string.
    json::array list;
    for (const auto& [path, bytes] : files) {
      json::object entry{
          {"path", path}, {"data_b64", std::string()}, {"modified_at", 1'900'000'000}};
      std::string b64;
      static constexpr char kAlphabet[] =
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        b64 += kAlphabet[(n >> 18) & 63];
        b64 += kAlphabet[(n >> 12) & 63];
        b64 += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        b64 += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
      }
      entry["data_b64"] = b64;
      if (!mime.empty()) entry["mime"] = mime;
      list.push_back(entry);
    }
    json::object body{
        {"sessions", json::array{json::object{{"session_id", "local-1"}, {"title", "Files"}}}},
        {"artifacts", json::object{{"local-1", list}}}};
    agent_call("POST", "/__control/seed", json::serialize(body));
  }

  // announced() marks each offer as queued. Without that the record would count the files as given
  // up, and a second publish() would offer them again.
  std::vector<protocol::ArtifactCreated> publish() {
    return artifact_test::announced(
        app.run(publish_task_artifacts(publisher, *service->core(), target, 1'000'000)));
  }

  // What the phone gets for a payload: the relay's copy, downloaded with a signed request and
  // opened.
  tenvora::Result<Bytes> phone_opens(const protocol::ArtifactCreated& payload) {
    return artifact_test::phone_download_and_open(app, *client, paired, target.session_id, payload);
  }

  // Reads the ids back from the relay's request log, so refused and unanswered grant requests
  // count too, in the order the log lists them.
  std::vector<std::string> granted_ids() {
    std::vector<std::string> ids;
    const auto requests = relay_->control(app, "GET", "/__control/requests");
    for (const auto& r : requests.at("requests").as_array()) {
      if (r.at("path") != "/v1/artifacts/grants") continue;
      ids.emplace_back(json::parse(r.at("body").as_string()).at("artifact_id").as_string());
    }
    return ids;
  }

  static inline remote_test::DevRelay* relay_ = nullptr;
  static inline artifact_test::DevAgentServer* agent_ = nullptr;
  remote_test::TempDir dir;
  // Outlives the app's threads, on which a stopped worker may still be finishing.
  remote_test::WorkerLog workers;
  // Members are destroyed in reverse order, so publisher, client and service let go of their
  // objects before app ends.
  remote_test::TestApp app;
  std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
  std::shared_ptr<RemoteService> service;
  std::shared_ptr<fw::net::HttpSeam> client;
  ArtifactPublisher publisher;
  artifact_test::PairedRoute paired;
  std::string route;
  PublishTarget target;
};

// Covers an empty file, a small text, and two patterned files of 5,000 and 3,145,745 bytes. The
// comparison by index also requires that files are published in the order they were seeded.
TEST_F(PublishIntegrationTest, TheFilesOfASessionReachThePhoneOnceAndOpenByteForByte) {
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"empty.txt", {}},
      {"notes/summary.md", Bytes{'#', ' ', 'S', 'u', 'm', '\n'}},
      {"chart.png", artifact_test::pattern(5'000, 2)},
      {"data/large.bin", artifact_test::pattern(3 * 1024 * 1024 + 17, 3)},
  };
  seed(files);
  const auto published = publish();
  ASSERT_EQ(published.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& payload = published[i];
    EXPECT_EQ(payload.download_url, relay_->origin() + "/v1/artifacts");
    auto opened = phone_opens(payload);
    ASSERT_TRUE(opened) << payload.file_name << ": " << opened.error();
    EXPECT_TRUE(*opened == files[i].second) << payload.file_name;
  }
  // No mime was seeded, so the type does not come from the test's own data.
  EXPECT_EQ(published[2].media_type, "image/png");
  // Published files are not offered again.
  EXPECT_TRUE(publish().empty());
}

// Only the next grant fails, so the second attempt succeeds within the same publish(). The
// announced id must be the second one, since the relay stored nothing under the first.
TEST_F(PublishIntegrationTest, ARefusedGrantIsRetriedUnderANewIdAndTheFileArrivesOnce) {
  seed({{"a.txt", Bytes(100, 'a')}});
  relay_->faults(app, R"({"grant.fail_next": 1})");
  const auto published = publish();
  ASSERT_EQ(published.size(), 1u);
  const auto ids = granted_ids();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(published[0].artifact_id, ids[1]);
  EXPECT_TRUE(phone_opens(published[0]));
}

// The capital letter matters: parse_stored_response() accepts "Stored" as text, so it takes a
// comparison of the status value to refuse such an upload.
TEST_F(PublishIntegrationTest, TwoFailedUploadsLeaveTheFileOutUntilALaterPublication) {
  seed({{"a.txt", Bytes(100, 'a')}, {"b.txt", Bytes(50, 'b')}});
  // Every upload is answered "Stored": neither file is published, and neither is recorded.
  relay_->faults(app, R"({"upload.status_capitalised": true})");
  EXPECT_TRUE(publish().empty());
  relay_->faults(app, "{}");
  const auto later = publish();
  ASSERT_EQ(later.size(), 2u);
  for (const auto& payload : later) EXPECT_TRUE(phone_opens(payload)) << payload.file_name;
}

TEST_F(PublishIntegrationTest, ASilentRelayIsGivenUpOnWithinTheGrantLimit) {
  seed({{"a.txt", Bytes(10, 'a')}});
  publisher.limits.grant_time_limit = std::chrono::milliseconds(300);
  relay_->faults(app, R"({"grant.silent": true})");
  EXPECT_TRUE(publish().empty());
  // Two requests for one file: the first timeout leads to one more attempt, and the second ends
  // the publication. Each waits out the 300 ms set above.
  EXPECT_EQ(granted_ids().size(), 2u);
  relay_->faults(app, "{}");
  EXPECT_EQ(publish().size(), 1u);
}

// Only the idle limit is shortened. The grant limit stays at 10 seconds, so it is the stalled
// transfer that ends the attempt quickly.
TEST_F(PublishIntegrationTest, AnUploadThatStopsMovingIsGivenUpOnAfterTheIdleLimit) {
  seed({{"big.bin", artifact_test::pattern(2 * 1024 * 1024, 5)}});
  publisher.limits.transfer_idle_limit = std::chrono::milliseconds(400);
  relay_->faults(app, R"({"upload.stall": true})");
  EXPECT_TRUE(publish().empty());
  relay_->faults(app, "{}");
  const auto published = publish();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(phone_opens(published[0]));
}

// Two ways for a reply to stay incomplete after it has begun: the body stalls, which the 300 ms
// limit has to end, or it is cut off. Neither may leave the file recorded as offered, as the last
// publication shows.
TEST_F(PublishIntegrationTest, AGrantReplyCutMidBodyFailsTheAttempt) {
  seed({{"a.txt", Bytes(10, 'a')}});
  publisher.limits.grant_time_limit = std::chrono::milliseconds(300);
  relay_->faults(app, R"({"grant.stall_mid_body": true})");
  EXPECT_TRUE(publish().empty());
  relay_->faults(app, R"({"grant.body_cut": true})");
  EXPECT_TRUE(publish().empty());
  relay_->faults(app, "{}");
  EXPECT_EQ(publish().size(), 1u);
}

}  // namespace
