/*
 * Checks the rules that event fields must meet, and which broken rule is reported when there are
 * several. The check helper puts a payload into an otherwise valid event, so the error it returns
 * comes from the payload. Limits are tested on both sides, with the last accepted value next to
 * the first refused one. count_chars is tested directly as well, because text limits are counted
 * in characters and its handling of eight bytes at a time must agree with checking them singly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tenvora_remote/protocol/relay_origin.hpp"
#include "tenvora_remote/protocol/validation_rules.hpp"
#include "test_support.hpp"

namespace protocol_test {
namespace {

// Expiry rules compare against created_at, so it is set here explicitly and can be moved by a
// test.
std::string check(const EventPayload& payload, std::uint64_t created_at = kCreatedAt) {
  RemoteEvent event = event_with("device-1", payload);
  event.created_at = created_at;
  auto r = event.validate();
  return r ? "ok" : r.error();
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(ProtocolEventValidation, CommonFieldsComeFirst) {
  // The bad task_id stays in place through the next steps, so each common-field error also shows
  // that the common fields are checked before the payload.
  RemoteEvent event = event_with("device-1", TaskCancel{"bad id"});
  event.event_id = std::string(129, 'e');
  EXPECT_EQ(event.validate().error(), "invalid Remote event_id");
  // 128 characters is the longest id accepted. With event_id in order, the check moves on to the
  // payload's task_id.
  event.event_id = std::string(128, 'e');
  EXPECT_EQ(event.validate().error(), "invalid Remote task_id");
  event.device_id = "";
  EXPECT_EQ(event.validate().error(), "invalid Remote device_id");
  event.device_id = "d";
  event.session_id = "a/b";
  EXPECT_EQ(event.validate().error(), "invalid Remote session_id");
  event.session_id = "s";
  event.payload = TaskCancel{"t"};
  // The limit is exclusive: the value just below it passes.
  event.created_at = kWireIntegerLimit - 1;
  EXPECT_TRUE(event.validate().ok());
  event.created_at = kWireIntegerLimit;
  EXPECT_EQ(event.validate().error(), "invalid Remote event timestamp");
}

TEST(ProtocolEventValidation, ContentLimitsCountCharactersNotBytes) {
  // Each character takes two bytes, so this is 65,536 bytes and still passes as 32,768 characters;
  // one more character fails.
  EXPECT_EQ(check(TaskCreate{"t", repeat("\xC3\xA9", 32768)}), "ok");
  EXPECT_EQ(check(TaskCreate{"t", repeat("\xC3\xA9", 32769)}), "invalid Remote task content");
  EXPECT_EQ(check(TaskCreate{"t", ""}), "invalid Remote task content");
  // The explicit length is needed, since a plain literal would end at the zero byte and leave the
  // valid text "a".
  EXPECT_EQ(check(TaskCreate{"t", std::string("a\0b", 3)}), "invalid Remote task content");
  EXPECT_EQ(check(TaskCreate{"t", "bad \xff utf8"}), "invalid Remote task content");
  EXPECT_EQ(check(MessageDelta{"t", "s", std::string(16385, 'x')}), "invalid Remote stream delta");
  EXPECT_EQ(check(TaskFailed{"t", "local_runtime_failed", std::string(2049, 'x')}),
            "invalid Remote task failure");
  // An empty answer is allowed, unlike empty task content, but a zero byte is refused here too.
  EXPECT_EQ(check(QuestionResponded{"t", "r", ""}), "ok");
  EXPECT_EQ(check(QuestionResponded{"t", "r", std::string("\0", 1)}),
            "invalid Remote question answer");
  EXPECT_EQ(check(PlanResponded{"t", "r", true, std::string(16385, 'x')}),
            "invalid Remote plan feedback");
}

TEST(ProtocolEventValidation, CharacterCountOverAsciiRunsAndBrokenTails) {
  // Runs of eight ASCII bytes are counted at once; what follows a run is still checked.
  const std::string run(8, 'a');
  struct Case {
    std::string text;
    // No value means the text is not valid UTF-8, which is different from a count of zero.
    std::optional<std::size_t> chars;
  };
  // In the "1234567" rows a longer character starts at the eighth byte and so crosses the end of
  // the first group of eight: 7 + 1 + 8 = 16 characters. The rows with a broken tail put the fault
  // right after a full run, where a check that skips ahead too far would miss it.
  const Case cases[] = {
      {"", 0},
      {run, 8},
      {run + run + "b", 17},
      {run + "\xC3\xA9" + run, 17},
      {"1234567\xC3\xA9" + run, 16},
      {run + "\xff", std::nullopt},
      {run + "\xC3", std::nullopt},
      {run + "\xC0\xAF", std::nullopt},      // overlong "/"
      {run + "\xED\xA0\x80", std::nullopt},  // surrogate
      {"1234567\xE2\x82" + run, std::nullopt},
      {run + "\xF0\x9F\x98\x80" + run, 17},
      // Two-byte sequences at their edges: the lowest and highest leads, and leads that only
      // look like them.
      {"\xC2\x80\xDF\xBF\xC3\xA9\xC3\xA9", 4},
      {"\xC1\xBF", std::nullopt},  // overlong
      {"\xC3\xC3\xA9", std::nullopt},
      {"\xC3\xA9\xC3", std::nullopt},
      {"\xDF\x41", std::nullopt},
      {"\xE0\xA0\x80\xC3\xA9", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(count_chars(c.text), c.chars) << c.text;
}

TEST(ProtocolEventValidation, CharacterCountOverWordsOfTwoByteCharacters) {
  // Eight bytes of four two-byte characters are counted at once; a word that only looks like
  // one is checked character by character.
  const std::string e = "\xC3\xA9";
  const std::string four = e + e + e + e;
  struct Case {
    std::string text;
    std::optional<std::size_t> chars;
  };
  // The leading "a" shifts the pairs by one byte, so that groups of eight begin in the middle of a
  // character. In the row with the three-byte character the bytes add up to eight, 2 + 2 + 3 + 1,
  // just as four pairs would, and the count is four as well.
  const Case cases[] = {
      {four, 4},
      {four + four + "a", 9},
      {"a" + four + four, 9},  // the pairs straddle the words
      {"\xC2\x80\xDF\xBF\xC2\xBF\xDF\x80", 4},
      {e + e + e + "\xC1\xBF", std::nullopt},  // overlong lead in the last pair
      {"\xC0\x80" + e + e + e, std::nullopt},  // overlong lead in the first pair
      {e + e + e + "\xC3\x41", std::nullopt},  // no continuation
      {e + e + e + "\xC3\xC3", std::nullopt},
      {e + e + "\xE2\x82\xAC" + "a", 4},  // a three-byte character in the word
      {e + e + "\xED\xA0\x80" + "a", std::nullopt},
      {e + e + e + "\xF0\x9F\x98\x80", 4},       // a four-byte character across the word
      {"\xA9" + e + e + e + "a", std::nullopt},  // a continuation first
  };
  for (const Case& c : cases) EXPECT_EQ(count_chars(c.text), c.chars) << c.text;
  // Every lead from C0 to DF with every continuation edge, in each of the four places.
  for (int lead = 0xC0; lead <= 0xDF; ++lead) {
    // 80 and BF are the ends of the continuation range; 7F and C0 lie just outside it.
    for (int next : {0x7F, 0x80, 0xBF, 0xC0}) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(next)};
      // C0 and C1 could only start overlong forms, so valid two-byte leads begin at C2.
      const bool valid = lead >= 0xC2 && next >= 0x80 && next <= 0xBF;
      for (int place = 0; place < 4; ++place) {
        std::string text;
        // The other three places hold a good character, so a valid pair gives a count of four and
        // an invalid one must spoil the whole text.
        for (int k = 0; k < 4; ++k) text += k == place ? pair : e;
        const auto expected = valid ? std::optional<std::size_t>(4) : std::nullopt;
        EXPECT_EQ(count_chars(text), expected) << lead << " " << next << " " << place;
      }
    }
  }
}

TEST(ProtocolEventValidation, CursorsRevisionsAndErrorCodes) {
  struct Case {
    std::string cursor;
    bool ok;
  };
  // A cursor is empty or has up to 20 digits; a sign or a decimal point is refused.
  for (const Case& c : {Case{"", true}, Case{std::string(20, '0'), true},
                        Case{std::string(21, '1'), false}, Case{"-1", false}, Case{"1.5", false}}) {
    EXPECT_EQ(check(ConversationListRequest{"r", c.cursor}),
              c.ok ? "ok" : "invalid conversation cursor")
        << c.cursor;
  }
  EXPECT_EQ(check(ConversationSnapshot{"r", "c", kWireIntegerLimit, true, "[]", false, "", ""}),
            "invalid conversation revision");
  // The capital letter is the sole difference from the accepted code below.
  EXPECT_EQ(check(ConversationListFailed{"r", "Conversation_list_unavailable"}),
            "invalid conversation error code");
  EXPECT_EQ(check(ConversationListFailed{"r", "conversation_list_unavailable"}), "ok");
  EXPECT_EQ(check(ConversationUnavailable{"r", "c", "", false}), "invalid conversation error code");
  // The hyphen in the code fails under the same error text as an overlong failure message.
  EXPECT_EQ(check(TaskFailed{"t", "bad-code", "m"}), "invalid Remote task failure");
}

TEST(ProtocolEventValidation, ExpiryIsMeasuredFromCreatedAt) {
  // 24 * 60 * 60 * 1000 milliseconds.
  const std::uint64_t day = 86400000;
  struct Case {
    std::uint64_t expires_at;
    bool ok;
  };
  // The expiry must lie after created_at and at most one day later, with the full day still
  // included.
  for (const Case& c : {Case{kCreatedAt, false}, Case{kCreatedAt + 1, true},
                        Case{kCreatedAt + day, true}, Case{kCreatedAt + day + 1, false}}) {
    EXPECT_EQ(check(ApprovalRequired{"t", "a", "shell", "s", c.expires_at}),
              c.ok ? "ok" : "invalid Remote approval expiry");
  }
  // Just 1,000 ms after created_at, so the one-day rule is met; the value fails because it reaches
  // the integer limit.
  EXPECT_EQ(check(PlanProposed{"t", "r", "p", kWireIntegerLimit}, kWireIntegerLimit - 1000),
            "invalid Remote plan request expiry");
  EXPECT_EQ(check(DirectoryRequested{"t", "r", "", "", true, 1}),
            "invalid Remote directory request expiry");
}

TEST(ProtocolEventValidation, JsonTextsAndQuestionPrompt) {
  // A valid expiry, so that the prompt alone decides the result.
  const std::uint64_t later = kCreatedAt + 1000;
  // The prompt has to be a JSON object: an array and a number are valid JSON but are refused like
  // broken text.
  EXPECT_EQ(check(QuestionRequested{"t", "r", "[]", later}), "invalid Remote question prompt");
  EXPECT_EQ(check(QuestionRequested{"t", "r", "42", later}), "invalid Remote question prompt");
  EXPECT_EQ(check(QuestionRequested{"t", "r", "{", later}), "invalid Remote question prompt");
  EXPECT_EQ(check(QuestionRequested{"t", "r", "{}", later}), "ok");
  // Tool output may be any single JSON value, spaces around it included, while two values in a row
  // or an empty text fail.
  EXPECT_EQ(check(ToolCompleted{"t", "c", true, " 42 "}), "ok");
  EXPECT_EQ(check(ToolCompleted{"t", "c", true, "1 2"}), "invalid Remote tool output");
  EXPECT_EQ(check(ToolCompleted{"t", "c", true, ""}), "invalid Remote tool output");
  // The brackets balance, so it is the 128 levels of nesting that are refused.
  EXPECT_EQ(check(ToolStarted{"t", "c", "x", std::string(128, '[') + std::string(128, ']')}),
            "invalid Remote tool input");
  // The two quotes count as well: 49,150 + 2 = 49,152 passes, and one more character fails.
  EXPECT_EQ(
      check(ConversationListSnapshot{"r", 0, "\"" + std::string(49150, 'a') + "\"", false, "", ""}),
      "ok");
  EXPECT_EQ(
      check(ConversationListSnapshot{"r", 0, "\"" + std::string(49151, 'a') + "\"", false, "", ""}),
      "invalid Remote conversation list");
}

TEST(ProtocolEventValidation, ScopesToolNamesAndDeviceFields) {
  EXPECT_EQ(check(ApprovalApproved{"t", "a", "Once"}), "invalid Remote approval scope");
  // Approval and rejection have separate scopes: "deny" fails here and passes for a rejection,
  // where "once" fails.
  EXPECT_EQ(check(ApprovalApproved{"t", "a", "deny"}), "invalid Remote approval scope");
  EXPECT_EQ(check(ApprovalRejected{"t", "a", "once"}), "invalid Remote rejection scope");
  EXPECT_EQ(check(ApprovalRejected{"t", "a", "deny"}), "ok");
  EXPECT_EQ(check(ToolStarted{"t", "c", "a b", "{}"}), "invalid Remote tool name");
  EXPECT_EQ(check(ToolStarted{"t", "c", std::string(129, 't'), "{}"}), "invalid Remote tool name");
  // Platform names are matched by case; the spelling "macos" is the accepted one.
  EXPECT_EQ(check(DeviceMetadata{"Mac", "macOS", "1"}), "invalid Remote device platform");
  EXPECT_EQ(check(DeviceMetadata{" Mac ", "android", "1.2.3"}), "ok");
  EXPECT_EQ(check(DeviceMetadata{"   ", "ios", "1"}), "invalid Remote device name");
  // These bytes are U+3000, the ideographic space, so a name is blank by Unicode whitespace and
  // not just by ASCII spaces.
  EXPECT_EQ(check(DeviceMetadata{"\xE3\x80\x80", "ios", "1"}), "invalid Remote device name");
  EXPECT_EQ(check(DeviceMetadata{"Tab\tName", "ios", "1"}), "invalid Remote device name");
  // The last two bytes are U+0085, a control character outside ASCII, refused like the tab.
  EXPECT_EQ(check(DeviceMetadata{"C1\xC2\x85", "ios", "1"}), "invalid Remote device name");
  EXPECT_EQ(check(DeviceMetadata{std::string(129, 'n'), "ios", "1"}), "invalid Remote device name");
  // A leading dot, a space inside, an empty text and 33 characters.
  for (const char* bad : {".1", "1 2", "", "123456789012345678901234567890123"}) {
    EXPECT_EQ(check(DeviceMetadata{"Mac", "ios", bad}), "invalid Remote app version") << bad;
  }
  EXPECT_EQ(check(DeviceRevoked{"phone", std::string(21, 'A') + "Q"}),
            "invalid Remote revoked role");
  EXPECT_EQ(check(DeviceRevoked{"desktop", std::string(21, 'A') + "Q"}), "ok");
  // 22 base64 characters hold 132 bits for 16 bytes, so the last four bits must be zero. "Q" is
  // 16, binary 010000, and fits; "B" is 1, binary 000001, and leaves a stray bit.
  EXPECT_EQ(check(DeviceRevoked{"mobile", std::string(21, 'A') + "B"}),
            "invalid Remote revoked key");
}

TEST(ProtocolEventValidation, ArtifactRulesInOrder) {
  // std::get throws if sample 24 is another type, so reordering the samples breaks this test
  // loudly.
  const ArtifactCreated good = std::get<ArtifactCreated>(sample_payloads()[24].value);
  struct Case {
    std::function<void(ArtifactCreated&)> change;
    std::string expected;
  };
  // The download URL must equal this text; a trailing slash, a query or a fragment is already a
  // different URL.
  const std::string url = relay_https_origin() + "/v1/artifacts";
  // The names "." and ".." are refused as exact matches, so " .. " with spaces passes, while a
  // name of spaces alone does not. The hash with "=" is the padded form of 32 bytes. The last row
  // breaks size and media type together, and the media type is reported.
  const Case cases[] = {
      {[](ArtifactCreated&) {}, "ok"},
      {[](ArtifactCreated& a) { a.artifact_id = ""; }, "invalid Remote artifact_id"},
      {[](ArtifactCreated& a) { a.file_name = "a/b.txt"; }, "invalid Remote artifact filename"},
      {[](ArtifactCreated& a) { a.file_name = "a\\b.txt"; }, "invalid Remote artifact filename"},
      {[](ArtifactCreated& a) { a.file_name = "."; }, "invalid Remote artifact filename"},
      {[](ArtifactCreated& a) { a.file_name = ".."; }, "invalid Remote artifact filename"},
      {[](ArtifactCreated& a) { a.file_name = " .. "; }, "ok"},
      {[](ArtifactCreated& a) { a.file_name = "   "; }, "invalid Remote artifact filename"},
      {[](ArtifactCreated& a) { a.file_name = "a\tb"; }, "invalid Remote artifact filename"},
      {[](ArtifactCreated& a) { a.file_name = std::string(256, 'f'); },
       "invalid Remote artifact filename"},
      {[](ArtifactCreated& a) { a.file_name = std::string(255, 'f'); }, "ok"},
      {[](ArtifactCreated& a) { a.media_type = "text/plain"; }, "ok"},
      {[](ArtifactCreated& a) { a.media_type = "application/vnd.ms-excel"; }, "ok"},
      {[](ArtifactCreated& a) { a.media_type = "Text/Plain"; }, "ok"},
      {[](ArtifactCreated& a) { a.media_type = "text/plain; charset=utf-8"; },
       "invalid Remote media type"},
      {[](ArtifactCreated& a) { a.media_type = "text/"; }, "invalid Remote media type"},
      {[](ArtifactCreated& a) { a.media_type = "/plain"; }, "invalid Remote media type"},
      {[](ArtifactCreated& a) { a.media_type = "a/b/c"; }, "invalid Remote media type"},
      {[](ArtifactCreated& a) { a.sha256 = std::string(43, 'A') + "="; },
       "invalid Remote artifact hash"},
      {[&](ArtifactCreated& a) { a.download_url = url + "/"; }, "invalid Remote artifact URL"},
      {[&](ArtifactCreated& a) { a.download_url = url + "?x=1"; }, "invalid Remote artifact URL"},
      {[&](ArtifactCreated& a) { a.download_url = url + "#f"; }, "invalid Remote artifact URL"},
      {[](ArtifactCreated& a) { a.download_url = "http://relay.tenvora.example/v1/artifacts"; },
       "invalid Remote artifact URL"},
      {[](ArtifactCreated& a) { a.download_url = "not a url"; }, "invalid Remote artifact URL"},
      {[](ArtifactCreated& a) { a.size = kMaxArtifactSize; }, "ok"},
      {[](ArtifactCreated& a) { a.size = kMaxArtifactSize + 1; }, "invalid Remote artifact size"},
      {[](ArtifactCreated& a) { a.size = 0; }, "ok"},
      {[](ArtifactCreated& a) { a.expires_at = kCreatedAt; }, "invalid Remote artifact expiry"},
      // Several bad fields: the first in check order is reported.
      {[](ArtifactCreated& a) { a.size = kMaxArtifactSize + 1, a.media_type = "x"; },
       "invalid Remote media type"},
  };
  for (const Case& c : cases) {
    // Working on a copy keeps the change of one row out of the next.
    ArtifactCreated a = good;
    c.change(a);
    EXPECT_EQ(check(a), c.expected) << a.file_name << " " << a.media_type << " " << a.download_url;
  }
}

}  // namespace
}  // namespace protocol_test
