/*
 * Checks the rules behind pending prompts without a core or a store: how a prompt id is built from
 * its inputs, which local text is accepted, and what a prompt becomes when its answer is too late.
 * The late outcome is tested as wire text and as a typed response, and both refuse in the prompt's
 * own kind.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tenvora_remote/identifiers.hpp"
#include "tenvora_remote_transport/tasks/pending_prompts.hpp"

namespace {

using namespace tenvora_remote_transport;

TEST(PromptIds, ShapeByKindAndStableForTheSameInputs) {
  struct Case {
    std::string kind;
    std::size_t length;
  };
  // Each length is the prefix plus 22 characters: approval_ has 9, giving 31, and plan_ has 5,
  // giving 27.
  const std::vector<Case> cases = {
      {"approval", 31}, {"question", 31}, {"plan", 27}, {"directory", 32}};
  for (const auto& c : cases) {
    const std::string id = scoped_prompt_id(c.kind, "s-1", "t-1", 3, "");
    EXPECT_EQ(id.size(), c.length) << c.kind;
    EXPECT_EQ(id.rfind(c.kind + "_", 0), 0u) << c.kind;
    EXPECT_TRUE(tenvora_remote::valid_wire_id(id)) << id;
    EXPECT_EQ(id, scoped_prompt_id(c.kind, "s-1", "t-1", 3, "")) << c.kind;
  }
}

TEST(PromptIds, EveryInputCounts) {
  // Joined without separators, s with t and st with an empty task would both read st, so two tasks
  // could share a prompt id.
  const std::vector<std::string> ids = {
      scoped_prompt_id("approval", "s", "t", 1, "call_1"),
      scoped_prompt_id("approval", "s", "t", 2, "call_1"),
      scoped_prompt_id("approval", "s", "t", 1, "call_2"),
      scoped_prompt_id("approval", "s2", "t", 1, "call_1"),
      scoped_prompt_id("approval", "s", "t2", 1, "call_1"),
      scoped_prompt_id("approval", "s", "t", 1, ""),
      // The line breaks keep the inputs apart.
      scoped_prompt_id("approval", "st", "", 1, "call_1"),
      scoped_prompt_id("approval", "s", "t", 11, "call_"),
  };
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(InteractionText, RefusesOverlongTextAndNul) {
  struct Case {
    std::string text;
    std::size_t max_chars;
    bool ok;
  };
  // The limit is inclusive and counts characters: the three two-byte letters take 6 bytes and
  // still fit into 3. The NUL row gives its length, as the string would otherwise end at the NUL.
  const std::vector<Case> cases = {
      {"", 0, true},
      {"abc", 3, true},
      {"abcd", 3, false},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, true},  // characters, not bytes
      {std::string("a\0b", 3), 10, false},
  };
  for (const auto& c : cases) {
    const auto checked = interaction_text(c.text, c.max_chars, "plan");
    ASSERT_EQ(checked.ok(), c.ok) << c.text;
    if (c.ok)
      EXPECT_EQ(*checked, c.text);
    else
      EXPECT_EQ(checked.error(), "invalid local plan");
  }
  EXPECT_EQ(interaction_text("long", 1, "question").error(), "invalid local question");
}

TEST(FailSafe, WireAnswersOfEachExpiredPrompt) {
  // Compared as exact text, so the order of the keys counts too. A question has no field to refuse
  // with, hence the empty answer.
  const std::vector<std::pair<ExpiredLocalInput, std::string>> cases = {
      {ExpiredLocalInput::Approval, R"({"decision":"deny","type":"approval"})"},
      {ExpiredLocalInput::Question, R"({"answer":"","type":"question_response"})"},
      {ExpiredLocalInput::Directory,
       R"({"granted":false,"path":"","type":"directory_response","writable":false})"},
      {ExpiredLocalInput::Plan,
       R"({"approved":false,"feedback":"The response expired.","mode":"interactive","type":"plan_response"})"},
  };
  for (const auto& [expired, wire] : cases) EXPECT_EQ(fail_safe_wire(expired), wire);
}

TEST(FailSafe, ALateAnswerBecomesTheRefusalOfItsKind) {
  using R = LocalInteractionResponse;
  // Starts from a granted answer to show that the grant is overridden while the response type
  // stays.
  const R directory = fail_safe(R{R::Directory{true}});
  ASSERT_TRUE(std::holds_alternative<R::Directory>(directory.value));
  EXPECT_FALSE(std::get<R::Directory>(directory.value).granted);

  const R question = fail_safe(R{R::Question{"yes please"}});
  ASSERT_TRUE(std::holds_alternative<R::Question>(question.value));
  EXPECT_EQ(std::get<R::Question>(question.value).answer, "");

  const R plan = fail_safe(R{R::Plan{true, "ship it"}});
  ASSERT_TRUE(std::holds_alternative<R::Plan>(plan.value));
  EXPECT_FALSE(std::get<R::Plan>(plan.value).approved);
  EXPECT_EQ(std::get<R::Plan>(plan.value).feedback, "The response expired.");
}

TEST(InteractionKinds, NamesRoundTrip) {
  for (auto kind : {InteractionKind::Directory, InteractionKind::Question, InteractionKind::Plan})
    EXPECT_EQ(interaction_kind_from(interaction_kind_name(kind)), kind);
  EXPECT_EQ(interaction_kind_name(InteractionKind::Directory), "directory");
  // Approvals are kept apart from interactions, so their name is no interaction kind, and the
  // match is case-sensitive.
  EXPECT_FALSE(interaction_kind_from("approval"));
  EXPECT_FALSE(interaction_kind_from("Plan"));
}

}  // namespace
