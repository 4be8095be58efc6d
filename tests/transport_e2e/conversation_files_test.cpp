#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/conversation_events.hpp"
#include "support/e2e_host.hpp"
#include "support/fixtures.hpp"
#include "support/phone_tasks.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/state/file_steps.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

const std::string kSession = "files-session";
const std::string kConversation = "e2e_files_a";

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string sha256_b64(const std::string& bytes) {
  const auto hash = tenvora_remote::crypto::sha256(bytes_of(bytes));
  return tenvora_remote::b64_encode(std::span<const std::uint8_t>(hash.data(), hash.size()));
}

// A deterministic file of `size` bytes covering every byte value.
std::string generated(std::size_t size) {
  std::mt19937_64 random(20261213);
  std::string out(size, '\0');
  for (std::size_t at = 0; at < size; at += 8) {
    const std::uint64_t word = random();
    for (std::size_t i = 0; i < 8 && at + i < size; ++i)
      out[at + i] = static_cast<char>((word >> (8 * i)) & 0xff);
  }
  return out;
}

// A 1×1 PNG: bytes that are not text, as images are.
std::string png_image() {
  static const std::uint8_t png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
      0xda, 0x63, 0x64, 0x60, 0xf8, 0x5f, 0x0f, 0x00, 0x02, 0x87, 0x01, 0x80, 0xeb, 0x47,
      0xba, 0x92, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct DesktopFile {
  std::string path;
  std::string media_type;
  std::string bytes;
  double modified_at = 1765500000;
};

// The agent server's artifact entry: text as content, anything else as base64.
json::object artifact_entry(const DesktopFile& file, bool as_text) {
  json::object entry{
      {"path", file.path}, {"mime", file.media_type}, {"modified_at", file.modified_at}};
  if (as_text)
    entry["content"] = file.bytes;
  else
    entry["data_b64"] = tenvora_remote::b64_encode(bytes_of(file.bytes));
  return entry;
}

// Refuses to save remote.json once it would have queued more events for the phone than allowed,
// as a full disk would: the events past the limit cannot be queued.
class OutgoingLimit : public tenvora_remote::FileSteps {
 public:
  // The highest next outgoing sequence a save may hold; 0 lets every save through.
  void allow_up_to(std::uint64_t next_sequence) { limit_ = next_sequence; }
  std::size_t refused() const { return refused_; }

  tenvora::Result<void> write_all(int fd, std::string_view bytes) override {
    const std::uint64_t limit = limit_;
    if (limit != 0 && next_outgoing(bytes) > limit) {
      ++refused_;
      return tenvora::fail("No space left on device");
    }
    return FileSteps::write_all(fd, bytes);
  }

 private:
  static std::uint64_t next_outgoing(std::string_view bytes) {
    boost::system::error_code ec;
    const auto state = json::parse(bytes, ec);
    std::uint64_t highest = 0;
    if (ec || !state.is_object() || !state.as_object().contains("devices")) return highest;
    for (const auto& device : state.at("devices").as_array())
      highest = std::max(highest, device.at("next_outgoing_sequence").to_number<std::uint64_t>());
    return highest;
  }

  std::atomic<std::uint64_t> limit_ = 0;
  std::atomic<std::size_t> refused_ = 0;
};

// The conversation's files reach the phone end to end: announced once each, downloaded from the
// relay and decrypted by the phone's own code into exactly the agent server's bytes.
class ConversationFiles : public ::testing::Test {
 protected:
  ConversationFiles()
      : host(
            [this](auto& options) {
              // Shortened so each of the watcher's cycles is quick to wait for.
              options.timing.snapshot_watch_period = 50ms;
              publisher = with_phone_tasks(options);
            },
            [this] {
              E2eHostOptions extras;
              extras.file_steps = steps;
              return extras;
            }()) {}

  void SetUp() override {
    ASSERT_FALSE(
        host.phone().wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
        << host.phone().transcript();
    host.phone().send(json::parse(R"({"device":{"type":"device.online"}})"));
  }

  void seed(const json::object& body) {
    host.agent().call("POST", "/__control/seed", json::serialize(body));
  }

  void open(const std::string& request_id) {
    host.phone().send(json::object{
        {"send", json::object{{"type", "conversation.open"},
                              {"payload", json::object{{"request_id", request_id},
                                                       {"conversation_id", kConversation},
                                                       {"before_cursor", ""}}},
                              {"session_id", kSession}}}});
  }

  // Waits until `ready` holds, looking every 10 ms: each look parses the phone's lines or asks the
  // agent server, and the desktop is publishing meanwhile. No period of the system is waited.
  template <typename Ready>
  bool soon(Ready ready) {
    return remote_test::eventually([&] {
      std::this_thread::sleep_for(10ms);
      return ready();
    });
  }

  // Waits for the conversation's snapshot answering the open request `request_id`.
  bool snapshot_arrives(const std::string& request_id) {
    return !host.phone()
                .wait_for([&](const json::value& l) {
                  return desktop_event(l, "conversation.snapshot", request_id);
                })
                .is_null();
  }

  template <typename Unit>
  static std::uint64_t since_epoch() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<Unit>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  }
  // A modification time `seconds` from now, as a file a later turn writes has.
  static double seconds_ahead(int seconds) {
    return static_cast<double>(since_epoch<std::chrono::seconds>() + seconds);
  }

  // Every "artifact.created" payload so far, of any request.
  std::vector<json::object> offers() {
    std::vector<json::object> out;
    for (const auto& line : host.phone().lines())
      if (has(line, "event") && line.at("event").at("type") == "artifact.created")
        out.push_back(line.at("event").at("payload").as_object());
    return out;
  }

  std::size_t count(const std::string& type, const std::string& id) {
    std::size_t n = 0;
    for (const auto& line : host.phone().lines()) n += desktop_event(line, type, id) ? 1 : 0;
    return n;
  }

  // The agent server's HTTP requests whose path starts with `prefix`, since its record was cleared.
  std::size_t requests_to(const std::string& prefix) {
    std::size_t n = 0;
    const auto record = host.agent().call("GET", "/__control/requests");
    for (const auto& r : record.at("requests").as_array())
      n += r.at("kind") == "http" && std::string_view(r.at("path").as_string()).starts_with(prefix)
               ? 1
               : 0;
    return n;
  }

  // Waits for `cycles` more reads of the conversation's messages: every watcher has run through
  // that many cycles, so what it would have sent in them has been sent.
  void let_watchers_cycle(std::size_t cycles) {
    const std::string messages = "/v1/sessions/" + kConversation + "/messages";
    const std::size_t before = requests_to(messages);
    ASSERT_TRUE(soon([&] { return requests_to(messages) >= before + cycles; }));
  }

  // The phone downloads the offered file from the relay and decrypts it with its own code;
  // -> the plaintext it wrote.
  std::string fetched_by_phone(const json::object& offer) {
    const std::string id(offer.at("artifact_id").as_string());
    const std::size_t from = host.phone().count();
    host.phone().send(
        json::object{{"fetch_artifact",
                      json::object{{"artifact_id", id}, {"out_dir", downloads.path().string()}}}});
    const auto line = host.phone().wait_for(
        [&](const json::value& l) {
          return has(l, "artifact") && l.at("artifact").at("artifact_id") == id.c_str();
        },
        from);
    if (line.is_null()) {
      ADD_FAILURE() << "no answer to the fetch of " << id << "\n" << host.phone().transcript();
      return {};
    }
    const auto& answer = line.at("artifact").as_object();
    if (answer.contains("error")) {
      ADD_FAILURE() << offer.at("file_name").as_string() << ": " << answer.at("error");
      return {};
    }
    EXPECT_EQ(answer.at("size"), offer.at("size"));
    EXPECT_EQ(answer.at("sha256"), offer.at("sha256"));
    return read_file(std::string(answer.at("path").as_string()));
  }

  // Each offer names one of `files` and opens on the phone to exactly its bytes.
  void expect_delivered(const std::vector<json::object>& got,
                        const std::vector<DesktopFile>& files) {
    std::map<std::string, const DesktopFile*> by_name;
    for (const auto& file : files) by_name[file.path] = &file;
    for (const auto& offer : got) {
      const std::string name(offer.at("file_name").as_string());
      const auto found = by_name.find(name);
      ASSERT_NE(found, by_name.end()) << "an offer of an unknown file " << name;
      const DesktopFile& file = *found->second;
      EXPECT_EQ(offer.at("media_type"), file.media_type.c_str()) << name;
      EXPECT_EQ(offer.at("size").to_number<std::uint64_t>(), file.bytes.size()) << name;
      EXPECT_EQ(offer.at("sha256"), sha256_b64(file.bytes).c_str()) << name;
      const std::string plaintext = fetched_by_phone(offer);
      EXPECT_EQ(plaintext.size(), file.bytes.size()) << name;
      EXPECT_TRUE(plaintext == file.bytes) << name << ": the decrypted bytes differ";
    }
  }

  std::shared_ptr<OutgoingLimit> steps = std::make_shared<OutgoingLimit>();
  std::shared_ptr<tenvora_remote::artifact::ArtifactPublisher> publisher;
  E2eHost host;
  remote_test::TempDir downloads;
};

TEST_F(ConversationFiles, EachFileArrivesOnceAndOpensToTheSidecarsBytes) {
  const std::vector<DesktopFile> files = {
      {"empty.txt", "text/plain", ""},
      {"notes.md", "text/markdown", "# Notes\nShort text, \xC3\xA9t\xC3\xA9 \xE2\x82\xAC.\n"},
      {"chart.png", "image/png", png_image()},
      {"data/export.bin", "application/octet-stream", generated(8 * 1024 * 1024)},
  };
  json::array entries;
  for (std::size_t i = 0; i < files.size(); ++i)
    entries.push_back(artifact_entry(files[i], files[i].media_type.starts_with("text/")));
  seed(json::object{
      {"sessions", json::array{json::object{
                       {"session_id", kConversation}, {"title", "Files"}, {"liveness", "idle"}}}},
      {"history", json::object{{kConversation, conversation_messages(2, "files")}}},
      {"artifacts", json::object{{kConversation, entries}}}});

  open("files-1");
  ASSERT_TRUE(soon([&] { return offers().size() >= files.size(); })) << host.phone().transcript();
  {
    const auto got = offers();
    std::set<std::string> names;
    std::set<std::string> ids;
    for (const auto& offer : got) {
      EXPECT_EQ(offer.at("task_id"), "files-1");
      names.emplace(offer.at("file_name").as_string());
      ids.emplace(offer.at("artifact_id").as_string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"empty.txt", "notes.md", "chart.png", "export.bin"}));
    EXPECT_EQ(ids.size(), files.size());
    std::vector<DesktopFile> by_file_name = files;
    by_file_name[3].path = "export.bin";
    expect_delivered(got, by_file_name);
  }
  // Later cycles of the watcher offer none of them again.
  host.agent().call("DELETE", "/__control/requests");
  let_watchers_cycle(3);
  EXPECT_EQ(offers().size(), files.size()) << host.phone().transcript();

  // Opening it again shows the conversation and offers nothing: the files are not even read.
  host.agent().call("DELETE", "/__control/requests");
  open("files-2");
  ASSERT_TRUE(snapshot_arrives("files-2")) << host.phone().transcript();
  ASSERT_TRUE(soon([&] {
    return requests_to("/v1/sessions/" + kConversation + "/artifacts") >= 1;
  })) << "the second watcher looks at the conversation's files";
  let_watchers_cycle(4);
  EXPECT_EQ(count("artifact.created", "files-2"), 0u) << host.phone().transcript();
  EXPECT_EQ(offers().size(), files.size());
  EXPECT_EQ(requests_to("/v1/sessions/" + kConversation + "/artifacts/download"), 0u);

  // A later turn writes a file: it arrives once, though two watchers follow the conversation.
  const DesktopFile later{"later.csv", "text/csv", "month,total\n12,42\n", seconds_ahead(5)};
  entries.push_back(artifact_entry(later, true));
  seed(json::object{{"history", json::object{{kConversation, conversation_messages(4, "files")}}},
                    {"artifacts", json::object{{kConversation, entries}}}});
  ASSERT_TRUE(soon([&] { return offers().size() > files.size(); })) << host.phone().transcript();
  let_watchers_cycle(4);
  const auto all = offers();
  ASSERT_EQ(all.size(), files.size() + 1) << host.phone().transcript();
  EXPECT_EQ(all.back().at("file_name"), "later.csv");
  expect_delivered({all.back()}, {later});
}

// A file uploaded while its announcement could not be queued is offered again once the watcher
// that held the announcement ends: its offer does not keep the file from the phone for an hour.
TEST_F(ConversationFiles, AFileNeverAnnouncedIsOfferedAgainByTheNextWatcher) {
  seed(json::object{
      {"sessions", json::array{json::object{
                       {"session_id", kConversation}, {"title", "Files"}, {"liveness", "idle"}}}},
      {"history", json::object{{kConversation, conversation_messages(2, "files")}}},
      {"artifacts", json::object{{kConversation, json::array{}}}}});
  open("unsent-1");
  ASSERT_TRUE(snapshot_arrives("unsent-1")) << host.phone().transcript();
  let_watchers_cycle(2);  // the watcher's first publication is over: nothing to offer

  // From here the turn's new page can still be queued, the file's announcement cannot.
  steps->allow_up_to(host.device().next_outgoing_sequence + 1);
  const DesktopFile file{"summary.md", "text/markdown", "# Summary\nAll \"done\".\n",
                         seconds_ahead(5)};
  seed(json::object{
      {"history", json::object{{kConversation, conversation_messages(4, "files")}}},
      {"artifacts", json::object{{kConversation, json::array{artifact_entry(file, true)}}}}});
  const tenvora_remote::artifact::OfferScope scope{host.route_id(), kConversation};
  const tenvora_remote::artifact::LocalArtifact local{
      file.path, std::nullopt, file.path, "file", file.bytes.size(), file.modified_at};
  ASSERT_TRUE(soon([&] {
    return steps->refused() > 0 &&
           publisher->record.offered(scope, local, since_epoch<std::chrono::milliseconds>());
  })) << "the file is uploaded and its announcement refused\n"
      << host.phone().transcript();
  let_watchers_cycle(2);
  EXPECT_TRUE(offers().empty()) << host.phone().transcript();

  // The phone goes away: the watcher ends with the announcement it never queued.
  host.phone().send(json::object{{"device", json::object{{"type", "device.offline"}}}});
  ASSERT_TRUE(soon([&] { return publisher->record.failed(scope, local); }))
      << "the unannounced offer still holds the file\n"
      << host.phone().transcript();

  // Saves work again; the phone comes back and opens the conversation: the file is offered.
  steps->allow_up_to(0);
  host.phone().send(json::parse(R"({"device":{"type":"device.online"}})"));
  open("unsent-2");
  ASSERT_TRUE(soon([&] { return !offers().empty(); })) << host.phone().transcript();
  const auto got = offers();
  ASSERT_EQ(got.size(), 1u) << host.phone().transcript();
  EXPECT_EQ(got.front().at("task_id"), "unsent-2");
  expect_delivered(got, {file});
}

}  // namespace
}  // namespace transport_e2e
