/*
 * Checks the JSON form of remote events: what encode writes, what decode accepts, and which error
 * is reported first when several things are wrong. The sample payloads, one for each event type,
 * are written, read back and compared, and their keys are held against the list from
 * expected_fields. Writing has a fixed key order, while reading takes the keys in any order but
 * insists on the exact set. Hand-written texts then probe versions, field types and the size
 * limit.
 */
#include <gtest/gtest.h>

#include <set>

#include "tenvora_remote/protocol/json.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

std::string device() {
  return key_id(make_desktop().identity_public());
}

// Returns the decoder's error text, or "ok", so that tables can compare both outcomes as plain
// strings.
std::string decode_error(std::string_view text) {
  auto r = RemoteEvent::decode(text);
  return r ? "ok" : r.error();
}

TEST(ProtocolEventCodec, EveryTypeRoundTripsWithItsExactKeyList) {
  auto payloads = sample_payloads();
  ASSERT_EQ(payloads.size(), kEventTypeCount);
  std::set<std::string_view> types;
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    // Sample i must hold alternative i of the payload variant. Together with the count above, this
    // means no event type is left out or sampled twice.
    ASSERT_EQ(payloads[i].index(), i);
    RemoteEvent event = event_with(device(), payloads[i]);
    auto text = event.encode();
    ASSERT_TRUE(text) << payloads[i].event_type() << ": " << text.error();
    auto back = RemoteEvent::decode(*text);
    ASSERT_TRUE(back) << *text << ": " << back.error();
    EXPECT_EQ(*back, event);
    // The written keys are exactly the expected list, in its order.
    auto keys = expected_fields(payloads[i].event_type());
    ASSERT_TRUE(keys);
    std::string rebuilt;
    auto parsed = parse_json(*text)->as_object();
    // Equal counts rule out extra keys; the search below then proves that the expected ones are
    // there and in order.
    EXPECT_EQ(parsed.size(), keys->size());
    std::size_t cursor = 0;
    for (std::string_view key : *keys) {
      auto at = text->find("\"" + std::string(key) + "\":", cursor);
      ASSERT_NE(at, std::string::npos) << key;
      // The next search starts from this key, so a key written earlier than its place in the list
      // is not found.
      cursor = at;
    }
    types.insert(payloads[i].event_type());
  }
  // The set drops repeats, so 32 entries mean 32 different type names.
  EXPECT_EQ(types.size(), 32u);
}

TEST(ProtocolEventCodec, DeviceOnlineIsExactlyTheSixCommonKeys) {
  RemoteEvent event = event_with(device(), DeviceOnline{}, "device");
  // The whole text is compared, which also fixes the key order and the absence of whitespace.
  EXPECT_EQ(*event.encode(),
            R"({"v":1,"type":"device.online","event_id":"event-0001","device_id":")" + device() +
                R"(","session_id":"device","created_at":1765380000000})");
}

TEST(ProtocolEventCodec, ArtifactCreatedWritesFourteenKeysInTableOrder) {
  RemoteEvent event = event_with(device(), sample_payloads()[24]);
  std::string text = *event.encode();
  const char* order[] = {"v",          "type",    "event_id",     "device_id", "session_id",
                         "created_at", "task_id", "artifact_id",  "file_name", "media_type",
                         "size",       "sha256",  "download_url", "expires_at"};
  std::size_t at = 0;
  for (const char* key : order) {
    auto found = text.find("\"" + std::string(key) + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    // Moving past the match forces the next key to appear later in the text.
    at = found + 1;
  }
  // Six common keys plus eight of the artifact's own.
  EXPECT_EQ(parse_json(text)->as_object().size(), 14u);
}

TEST(ProtocolEventCodec, CreateDrawsIdAndTimeAndValidates) {
  auto a = RemoteEvent::create(device(), "s", TaskCompleted{"task-1"});
  auto b = RemoteEvent::create(device(), "s", TaskCompleted{"task-1"});
  ASSERT_TRUE(a && b);
  // 22 characters is the length of 16 bytes in base64 without padding.
  EXPECT_EQ(a->event_id.size(), 22u);
  EXPECT_NE(a->event_id, b->event_id);
  EXPECT_NEAR(static_cast<double>(a->created_at), static_cast<double>(now_millis()), 60000.0);
  // The space in the id makes create fail, so a caller does not get an invalid event back.
  EXPECT_EQ(RemoteEvent::create(device(), "s", TaskCompleted{"task 1"}).error(),
            "invalid Remote task_id");
}

TEST(ProtocolEventCodec, DecodeReportsInOrder) {
  const std::string id = device();
  // Holds the common fields except type and stops after a comma, so each row can add its type and
  // payload and close the object.
  const std::string head =
      R"({"v":1,"event_id":"e1","device_id":")" + id + R"(","session_id":"s","created_at":5,)";
  struct Case {
    std::string text;
    std::string expected;
  };
  // An empty text shares the error of an oversized one. The version must be the integer 1: 1.0,
  // "1" and -0 are refused, and a wrong version is reported before an unknown type. When event_id
  // and content both have the wrong JSON type, content is reported, so payload fields are read
  // before the common ones. A repeated key is accepted.
  const Case cases[] = {
      {"", "Remote event is too large"},
      {"[]", "invalid Remote event"},
      {"{\"v\":1,\"type\":\"task.cancel\",\"task_id\":\"\xff\"}", "invalid Remote event"},
      {R"({"v":2,"type":"nope"})", "unsupported Remote event version"},
      {R"({"v":1.0,"type":"task.cancel"})", "unsupported Remote event version"},
      {R"({"v":"1","type":"task.cancel"})", "unsupported Remote event version"},
      {R"({"v":-0,"type":"task.cancel"})", "unsupported Remote event version"},
      {R"({"v":1})", "invalid type"},
      {head + R"("type":"Task.Cancel","task_id":"t"})", "unsupported Remote event type"},
      {head + R"("type":"task.cancel","task_id":"t","content":"x"})",
       "unexpected Remote event fields"},
      {head + R"("type":"task.cancel"})", "unexpected Remote event fields"},
      {head +
           R"("type":"tool.completed","task_id":"t","call_id":"c","succeeded":"true","output_json":"1"})",
       "invalid succeeded"},
      {head +
           R"("type":"plan.proposed","task_id":"t","request_id":"r","plan":"p","expires_at":9007199254740992})",
       "invalid expires_at"},
      {R"({"v":1,"event_id":5,"device_id":"d","session_id":"s","created_at":5,"type":"task.create","task_id":"t","content":7})",
       "invalid content"},
      {R"({"v":1,"event_id":5,"device_id":"d","session_id":"s","created_at":5,"type":"task.cancel","task_id":"t"})",
       "invalid event_id"},
      {head + R"("type":"task.cancel","task_id":"t.1"})", "invalid Remote task_id"},
      {head + R"("type":"task.cancel","task_id":"t"})", "ok"},
      {head + R"("type":"task.cancel","task_id":"first","task_id":"t"})", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_error(c.text), c.expected) << c.text;
}

TEST(ProtocolEventCodec, TypeAloneDecidesBetweenSharedKeyLists) {
  // Both texts have the same keys and values apart from type, so nothing else could tell the two
  // events apart.
  const std::string common =
      R"({"v":1,"event_id":"e","device_id":"d","session_id":"s","created_at":1,"task_id":"t",)";
  auto cancel = RemoteEvent::decode(common + R"("type":"task.cancel"})");
  auto completed = RemoteEvent::decode(common + R"("type":"task.completed"})");
  ASSERT_TRUE(cancel && completed);
  EXPECT_EQ(cancel->payload.event_type(), "task.cancel");
  EXPECT_EQ(completed->payload.event_type(), "task.completed");
  EXPECT_EQ(expected_fields("task.cancel")->size(), expected_fields("task.completed")->size());
  EXPECT_EQ(expected_fields("nope").error(), "unsupported Remote event type");
}

TEST(ProtocolEventCodec, KeyOrderAndWhitespaceAreFreeWhenReading) {
  RemoteEvent event = event_with(device(), sample_payloads()[15]);
  // The keys come in reverse order, with spaces, tabs and newlines between them. Equality with the
  // sample below shows that neither affects the result.
  auto reordered = RemoteEvent::decode(
      "{ \"expires_at\" : " + std::to_string(kCreatedAt + 60000) +
      ",\n\"summary\":\"Run ls\",\t\"tool_name\":\"shell\",\"approval_id\":\"appr-1\","
      "\"task_id\":\"task-1\",\"created_at\":1765380000000,\"session_id\":\"session-1\","
      "\"device_id\":\"" +
      device() +
      "\",\"event_id\":\"event-0001\",\"type\":"
      "\"approval.required\",\"v\":1 }\r\n");
  ASSERT_TRUE(reordered) << reordered.error();
  EXPECT_EQ(*reordered, event);
}

TEST(ProtocolEventCodec, SizeLimitsAreByteExactAndCheckedBeforeParsing) {
  // A task.create whose JSON is exactly 65,536 bytes decodes; one byte more fails unparsed.
  const std::string prefix =
      R"({"v":1,"type":"task.create","event_id":"e","device_id":"d","session_id":"s","created_at":1,"task_id":"t","content":")";
  const std::string suffix = "\"}";
  // The content is padded so that prefix, content and suffix add up to exactly the limit.
  std::string text =
      prefix + std::string(kMaxEventBytes - prefix.size() - suffix.size(), 'a') + suffix;
  ASSERT_EQ(text.size(), kMaxEventBytes);
  EXPECT_EQ(decode_error(text), "invalid Remote task content");  // parsed: 32,768 is the cap
  // A trailing space means nothing in JSON, so the different error can come from the size check
  // alone.
  EXPECT_EQ(decode_error(text + " "), "Remote event is too large");
  // The encoder refuses a text over the limit even when every field passes.
  std::string message(49152, '"');  // each quote is written as two bytes
  RemoteEvent big = event_with(device(), MessageCompleted{"t", "s", message});
  EXPECT_EQ(big.encode().error(), "Remote event is too large");
}

TEST(ProtocolEventCodec, WriterEscapesControlsButKeepsUtf8) {
  RemoteEvent event = event_with(device(), TaskCreate{"t", "caf\xC3\xA9\t\x1b"});
  std::string text = *event.encode();
  EXPECT_NE(text.find("\"content\":\"caf\xC3\xA9\\t\\u001b\""), std::string::npos) << text;
}

}  // namespace
}  // namespace protocol_test
