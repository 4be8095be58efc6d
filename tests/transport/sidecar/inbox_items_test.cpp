/*
 * Exercises first_pending_prompt, which takes a parsed inbox answer and a conversation id and
 * gives the first pending prompt of that conversation. The helper first wraps an item list into
 * such an answer, and as takes out the kind of prompt a test expects, so the tests compare plain
 * fields. Three outcomes are kept apart: an error for an answer without an items array, an empty
 * optional when no item fits, and a prompt whose texts are already cut or replaced to fit their
 * limits.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"

namespace {

using namespace tenvora_remote_transport;
using Inbox = DesktopPendingInbox;

// The items text is the whole array, brackets included. An error is reported here and then looks
// like an empty result, so a test that expects no prompt still fails when the answer was refused.
std::optional<Inbox> first(const std::string& items, const std::string& conversation = "conv-1") {
  auto found = first_pending_prompt(boost::json::parse(R"({"items":)" + items + "}"), conversation);
  EXPECT_TRUE(found) << found.error();
  return found ? *found : std::nullopt;
}

// A wrong kind is reported without ending the test: T{} is returned instead, where std::get would
// throw.
template <typename T>
T as(const std::optional<Inbox>& prompt) {
  EXPECT_TRUE(prompt && std::holds_alternative<T>(prompt->value));
  return prompt && std::holds_alternative<T>(prompt->value) ? std::get<T>(prompt->value) : T{};
}

TEST(InboxItems, SkipsItemsThatAreNotPendingPromptsOfTheConversation) {
  struct Case {
    const char* name;
    std::string skipped;  // an item put before a good one
  };
  // Except for the bare string, each entry departs from a good item in one field, so a failing
  // name points at one check.
  const std::vector<Case> cases = {
      {"resolved", R"({"id":"a","session_id":"conv-1","state":"resolved","kind":"plan"})"},
      {"other conversation", R"({"id":"a","session_id":"conv-2","state":"pending","kind":"plan"})"},
      {"id with a space", R"({"id":"a b","session_id":"conv-1","state":"pending","kind":"plan"})"},
      {"empty id", R"({"id":"","session_id":"conv-1","state":"pending","kind":"plan"})"},
      {"id of 129", R"({"id":")" + std::string(129, 'x') +
                        R"(","session_id":"conv-1","state":"pending","kind":"plan"})"},
      {"numeric id", R"({"id":7,"session_id":"conv-1","state":"pending","kind":"plan"})"},
      {"notice", R"({"id":"a","session_id":"conv-1","state":"pending","kind":"notice"})"},
      {"kind in capitals", R"({"id":"a","session_id":"conv-1","state":"pending","kind":"Plan"})"},
      {"no session", R"({"id":"a","state":"pending","kind":"plan"})"},
      {"not an object", R"("item")"},
  };
  const std::string good =
      R"({"id":"good_1","session_id":"conv-1","state":"pending","kind":"plan","body":"Do it"})";
  for (const auto& c : cases) {
    // The unfit item comes first: the search has to go on past it, not stop or fail.
    const auto prompt = first("[" + c.skipped + "," + good + "]");
    ASSERT_TRUE(prompt) << c.name;
    EXPECT_EQ(prompt->id(), "good_1") << c.name;
    // Alone it gives an empty result and no error, which first would report.
    EXPECT_FALSE(first("[" + c.skipped + "]")) << c.name;
  }
  // The first that passes wins: a question before an approval.
  const auto prompt = first(
      R"([{"id":"q","session_id":"conv-1","state":"pending","kind":"question","title":"Which?"},
          {"id":"a","session_id":"conv-1","state":"pending","kind":"approval","title":"Bash"}])");
  EXPECT_EQ(as<Inbox::Question>(prompt).id, "q");
  // 128 characters still pass as an id; the 129 above is one over.
  EXPECT_EQ(std::string(128, 'x'),
            first(R"([{"id":")" + std::string(128, 'x') +
                  R"(","session_id":"conv-1","state":"pending","kind":"plan"}])")
                ->id());
}

TEST(InboxItems, AnAnswerWithoutAnItemsArrayIsInvalid) {
  for (const char* answer :
       {R"({"items":{}})", R"({"other":[]})", "[]", "null", R"({"items":"x"})"}) {
    const auto found = first_pending_prompt(boost::json::parse(answer), "conv-1");
    ASSERT_FALSE(found) << answer;
    EXPECT_EQ(found.error(), "invalid local inbox response") << answer;
  }
  // An empty array is a good answer with nothing pending: the outer result holds, the optional in
  // it is empty.
  const auto empty = first_pending_prompt(boost::json::parse(R"({"items":[]})"), "conv-1");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
}

TEST(InboxItems, ApprovalsNameTheToolAndSummariseTheBody) {
  // Left open after the comma: each case adds its own fields, then closes the object and the
  // array.
  const std::string head =
      R"({"id":"i1","session_id":"conv-1","state":"pending","kind":"approval",)";
  // The j delimiter is needed because the title ends in a parenthesis and a quotation mark, which
  // would close a plain raw string.
  auto approval = as<Inbox::Approval>(first("[" + head + R"j("title":"Bash (run)"}])j"));
  // The name loses the space and the parentheses, while the summary, lacking a body, takes the
  // title unchanged.
  EXPECT_EQ(approval.tool_name, "Bashrun");
  EXPECT_EQ(approval.summary, "Bash (run)");
  approval = as<Inbox::Approval>(first("[" + head + R"("title":"???","body":"Run ls"}])"));
  EXPECT_EQ(approval.tool_name, "tool");
  EXPECT_EQ(approval.summary, "Run ls");
  approval = as<Inbox::Approval>(
      first("[" + head + R"("title":"t","body":")" + std::string(5000, 'b') + R"("}])"));
  EXPECT_EQ(approval.summary, std::string(4096, 'b'));
  // A title that is a number counts as absent and the body is empty: a single space fills the
  // summary.
  approval = as<Inbox::Approval>(first("[" + head + R"("title":7,"body":""}])"));
  EXPECT_EQ(approval.summary, " ");
}

TEST(InboxItems, DirectoriesAndPlansAreCut) {
  const std::string head =
      R"({"id":"d1","session_id":"conv-1","state":"pending","kind":"directory",)";
  auto directory = as<Inbox::Directory>(first("[" + head + R"("body":"Needs src"}])"));
  EXPECT_EQ(directory.reason, "Needs src");
  EXPECT_EQ(directory.path, " ");
  EXPECT_FALSE(directory.writable);
  directory = as<Inbox::Directory>(
      first("[" + head + R"("data":{"path":"/home/dev/src","writable":true}}])"));
  EXPECT_EQ(directory.reason, " ");
  EXPECT_EQ(directory.path, "/home/dev/src");
  EXPECT_TRUE(directory.writable);
  // Values of the wrong type count as missing, not as errors: the text "yes" does not grant
  // writing.
  directory = as<Inbox::Directory>(first("[" + head + R"("data":{"path":5,"writable":"yes"}}])"));
  EXPECT_EQ(directory.path, " ");
  EXPECT_FALSE(directory.writable);

  // 20,000 quotation marks cost two bytes each: the byte budget cuts the plan at 12,288.
  std::string quotes;
  // A backslash and a quotation mark in the JSON source parse to one mark: 40,000 source bytes
  // become a body of 20,000 characters.
  for (int i = 0; i < 20000; ++i) quotes += "\\\"";
  const auto plan = as<Inbox::Plan>(
      first(R"([{"id":"p1","session_id":"conv-1","state":"pending","kind":"plan","body":")" +
            quotes + R"("}])"));
  EXPECT_EQ(plan.plan, std::string(12288, '"'));
}

TEST(InboxItems, QuestionsCarrySixKeysInSortedOrder) {
  const std::string head =
      R"({"id":"q1","session_id":"conv-1","state":"pending","kind":"question",)";
  // Fields the item lacks are filled in, so the prompt has all six keys even when only a title
  // came.
  auto question = as<Inbox::Question>(first("[" + head + R"("title":"Which one?"}])"));
  EXPECT_EQ(
      question.prompt_json,
      R"({"allow_text":true,"header":"","multi":false,"options":[],"question":"Which one?","questions":[]})");
  // Sorting reaches into nested objects, where z and a change places, but the array keeps its
  // order. The questions value stays the object it came as, though its default is a list.
  question = as<Inbox::Question>(first(
      "[" + head +
      R"("title":"Pick","allow_text":false,"multi":true,"header":"H","options":[{"z":1,"a":"x"},"b"],"questions":{"k":null}}])"));
  EXPECT_EQ(
      question.prompt_json,
      R"({"allow_text":false,"header":"H","multi":true,"options":[{"a":"x","z":1},"b"],"question":"Pick","questions":{"k":null}})");
  // Too large to carry: replaced, not cut.
  question =
      as<Inbox::Question>(first("[" + head + R"("title":")" + std::string(41000, 'q') + R"("}])"));
  // A cut would leave text that no longer parses; the replacement is itself valid JSON.
  EXPECT_EQ(question.prompt_json, R"({"truncated":true})");
}

}  // namespace
