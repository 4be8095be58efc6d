/*
 * Plays page-load events into a document gate and checks which key it expects and whether it
 * honours the page shown. Each table case feeds its steps, in order, to a new gate through apply,
 * then compares the end state. A commit of any origin uses up one key; a start or the end of the
 * web process uses none. Honouring messages needs an app document with no foreign load under way,
 * while event delivery needs only the app document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_gate.hpp"

namespace {

using fw::detail::DocumentGate;

// Keys k1, k2, … in the order the gate asks for them.
DocumentGate numbered_gate() {
  // The counter lives in the closure, so numbering starts at k1 for each new gate and a key's
  // number tells how many were drawn.
  return DocumentGate([n = 0]() mutable { return "k" + std::to_string(++n); });
}

enum class Step { StartApp, StartOther, Fail, CommitApp, CommitOther, Gone };

// The flag says whether the address is the app's own. The gate's calls return nothing, so
// returning them ends a case without a break.
void apply(DocumentGate& gate, Step step) {
  switch (step) {
    case Step::StartApp:
      return gate.load_started(true);
    case Step::StartOther:
      return gate.load_started(false);
    case Step::Fail:
      return gate.load_failed();
    case Step::CommitApp:
      return gate.committed(true);
    case Step::CommitOther:
      return gate.committed(false);
    case Step::Gone:
      return gate.document_gone();
  }
}

// A start replaces the load already pending: after StartApp, CommitApp, StartApp, StartOther the
// pending load is foreign, so k1 stops being honoured though its document is still committed. A
// failed load clears that, and k1 counts again without a new key.
TEST(DocumentGate, HonoursOnlyACommittedAppDocumentWithNoOtherLoadUnderWay) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* key;  // the key a message must carry
    bool honoured;
  };
  const Case cases[] = {
      {"nothing committed yet", {}, "", false},
      {"the first app document", {Step::StartApp, Step::CommitApp}, "k1", true},
      {"an app document while another app page loads (a reload)",
       {Step::StartApp, Step::CommitApp, Step::StartApp},
       "k1",
       true},
      {"the reloaded document, with a key of its own",
       {Step::StartApp, Step::CommitApp, Step::StartApp, Step::CommitApp},
       "k2",
       true},
      {"an app document while another address loads",
       {Step::StartApp, Step::CommitApp, Step::StartOther},
       "k1",
       false},
      {"an app load redirected to another address",
       {Step::StartApp, Step::CommitApp, Step::StartApp, Step::StartOther},
       "k1",
       false},
      {"the app document again once that load failed",
       {Step::StartApp, Step::CommitApp, Step::StartOther, Step::Fail},
       "k1",
       true},
      {"a document of another origin", {Step::StartOther, Step::CommitOther}, "k1", false},
      {"a document of another origin while an app page loads",
       {Step::StartOther, Step::CommitOther, Step::StartApp},
       "k1",
       false},
      {"the app page that replaced it",
       {Step::StartOther, Step::CommitOther, Step::StartApp, Step::CommitApp},
       "k2",
       true},
      {"no document once the web process ended",
       {Step::StartApp, Step::CommitApp, Step::Gone},
       "",
       false},
      {"the page loaded again after that",
       {Step::StartApp, Step::CommitApp, Step::Gone, Step::StartApp, Step::CommitApp},
       "k2",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto gate = numbered_gate();
    for (const Step step : c.steps) apply(gate, step);
    EXPECT_EQ(gate.document_key(), c.key);
    EXPECT_EQ(gate.honoured(), c.honoured);
  }
}

// Events go only into a committed document of the application's own pages: never into an empty,
// srcdoc or data document that committed in the main frame, nor into no document at all.
TEST(DocumentGate, EventsReachOnlyTheAppsCommittedDocument) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool delivered;
  };
  // The steps StartApp, CommitApp, StartOther also appear in the test above: messages from the
  // page are refused there, yet events may still go to it here.
  const Case cases[] = {
      {"nothing committed yet", {}, false},
      {"the app document", {Step::StartApp, Step::CommitApp}, true},
      {"the app document while another address loads: it is still the one shown",
       {Step::StartApp, Step::CommitApp, Step::StartOther},
       true},
      {"a redirect's foreign document committed",
       {Step::StartApp, Step::CommitApp, Step::StartOther, Step::CommitOther},
       false},
      {"that document while the start page loads again",
       {Step::StartApp, Step::CommitApp, Step::StartOther, Step::CommitOther, Step::StartApp},
       false},
      {"the start page back",
       {Step::StartOther, Step::CommitOther, Step::StartApp, Step::CommitApp},
       true},
      {"the web process ended", {Step::StartApp, Step::CommitApp, Step::Gone}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto gate = numbered_gate();
    for (const Step step : c.steps) apply(gate, step);
    EXPECT_EQ(gate.app_document(), c.delivered);
  }
}

// The gate holds the coming document's key before its commit. In the first round next_key is k1
// before and after the start; the commit makes k1 the document's key and leaves k2 as the next.
// After round three the pair is k3 and k4.
TEST(DocumentGate, TheNextDocumentsKeyIsNeverTheCommittedOnes) {
  auto gate = numbered_gate();
  EXPECT_EQ(gate.next_key(), "k1");
  for (int commit = 1; commit <= 3; ++commit) {
    gate.load_started(true);
    EXPECT_EQ(gate.next_key(), "k" + std::to_string(commit)) << "a start changes no key";
    gate.committed(true);
    EXPECT_EQ(gate.document_key(), "k" + std::to_string(commit));
    EXPECT_EQ(gate.next_key(), "k" + std::to_string(commit + 1));
  }
}

}  // namespace
