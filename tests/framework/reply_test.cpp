/*
 * Checks that a command's reply reaches its sink once and on the main thread, whichever thread
 * answers. The fixture makes the test thread the owner of GLib's default main context,
 * RecordingSink notes what arrives, and tests that answer from a worker turn the context by hand
 * to let the waiting answer through. Dropping the last unanswered copy counts as a rejection.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

#include "framework/invoke.hpp"

namespace {

struct RecordingSink : fw::Reply::Sink {
  std::vector<std::pair<bool, fw::Json>> answers;
  std::thread::id thread;
  void deliver(bool ok, fw::Json value) override {
    thread = std::this_thread::get_id();
    answers.emplace_back(ok, std::move(value));
  }
};

class ReplyTest : public ::testing::Test {
 protected:
  // With the context owned here, an answer given on this thread arrives at once, without an
  // iteration. TearDown has to release it on the same thread.
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
  void TearDown() override { g_main_context_release(g_main_context_default()); }
};

TEST_F(ReplyTest, OnlyTheFirstAnswerCounts) {
  auto sink = std::make_shared<RecordingSink>();
  fw::Reply reply(sink);
  reply.reject("first");
  reply.resolve(fw::Json(1));
  ASSERT_EQ(sink->answers.size(), 1u);
  EXPECT_FALSE(sink->answers[0].first);
  EXPECT_EQ(sink->answers[0].second.as_string(), "first");
  EXPECT_TRUE(reply.answered());
}

TEST_F(ReplyTest, AnswersFromAnotherThreadArriveOnTheMainThread) {
  auto sink = std::make_shared<RecordingSink>();
  fw::Reply reply(sink);
  std::thread worker([reply]() mutable { reply.resolve(fw::Json("done")); });
  // After the join the answer has been given, yet it waits in the main context until the loop
  // below runs it.
  worker.join();
  EXPECT_TRUE(sink->answers.empty());  // not delivered off the main thread
  while (sink->answers.empty()) g_main_context_iteration(g_main_context_default(), TRUE);
  EXPECT_EQ(sink->thread, std::this_thread::get_id());
  EXPECT_EQ(sink->answers[0].second.as_string(), "done");
}

TEST_F(ReplyTest, TheLastCopyGoneUnansweredRejects) {
  auto sink = std::make_shared<RecordingSink>();
  {
    fw::Reply reply(sink);
    std::thread holder([copy = reply] {});  // a copy that went elsewhere and is gone
    holder.join();
    EXPECT_TRUE(sink->answers.empty());  // one copy is still held
  }
  ASSERT_EQ(sink->answers.size(), 1u);
  EXPECT_FALSE(sink->answers[0].first);
  EXPECT_EQ(sink->answers[0].second.as_string(), "the command ended without an answer");

  auto answered = std::make_shared<RecordingSink>();
  { fw::Reply(answered).resolve(fw::Json(3)); }
  ASSERT_EQ(answered->answers.size(), 1u);  // an answered reply says nothing more when dropped
  EXPECT_TRUE(answered->answers[0].first);
}

TEST_F(ReplyTest, AReplyDroppedOnAnotherThreadRejectsOnTheMainThread) {
  auto sink = std::make_shared<RecordingSink>();
  // Assigning an empty reply gives up the unanswered one while the worker still runs; the
  // rejection then waits in the main context like an ordinary answer.
  std::thread worker([reply = fw::Reply(sink)]() mutable { reply = fw::Reply(); });
  worker.join();
  while (sink->answers.empty()) g_main_context_iteration(g_main_context_default(), TRUE);
  EXPECT_EQ(sink->thread, std::this_thread::get_id());
  EXPECT_EQ(sink->answers[0].second.as_string(), "the command ended without an answer");
}

}  // namespace
