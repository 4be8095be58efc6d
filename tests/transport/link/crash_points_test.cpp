#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "support/fixtures.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/state/state_store.hpp"
#include "tenvora_remote/state/validation.hpp"
#include "tenvora_remote_transport/link/late_answer.hpp"
#include "worker_fixture.hpp"

namespace transport_test {
namespace {

using tenvora_remote::PersistedRemoteState;
using tenvora_remote::protocol::RelayFrame;

std::string acceptance_of(std::uint64_t sequence) {
  return R"({"v":1,"type":"relay.accepted","sequence":)" + std::to_string(sequence) + "}";
}
const std::string kPhoneOnline =
    R"({"v":1,"type":"relay.presence","role":"mobile","state":"online","at":1})";

// Each step of a save, followed by a look at what a kill right then would leave on disk.
class CrashPoints final : public tenvora_remote::FileSteps {
 public:
  explicit CrashPoints(std::function<void(const std::string&)> look) : look_(std::move(look)) {}
  tenvora::Result<void> write_all(int fd, std::string_view bytes) override {
    auto done = FileSteps::write_all(fd, bytes);
    look_("after the write");
    return done;
  }
  tenvora::Result<void> sync(int fd) override {
    auto done = FileSteps::sync(fd);
    look_("after the file's sync");
    return done;
  }
  tenvora::Result<void> rename(const std::string& from, const std::string& to) override {
    auto done = FileSteps::rename(from, to);
    look_("after the rename");
    return done;
  }
  tenvora::Result<void> sync_directory(const std::string& dir) override {
    auto done = FileSteps::sync_directory(dir);
    look_("after the directory's sync, before the send");
    return done;
  }

 private:
  std::function<void(const std::string&)> look_;
};

// Events from several senders at once, so saves carry batches, and the relay's acceptances,
// whose releases are saved later: at every step of every save, and after each acceptance, the
// file holds every frame the link has carried (pending with the same text, or released) and
// hands none of their sequences out again; at the end it holds every event, loads and checks.
TEST_F(WorkerFixture, AKillAtAnyStepOfASaveLosesNoEventAndSendsNoneTwice) {
  remote_test::TempDir dir;
  const auto path = dir / "remote.json";
  std::mutex mutex;
  std::shared_ptr<FakeLink> watched;
  std::map<std::string, int> looks;
  std::vector<std::string> faults;
  const auto look = [&](const std::string& step) {
    std::shared_ptr<FakeLink> link;
    {
      std::lock_guard lock(mutex);
      link = watched;
    }
    if (!link) return;
    // What was sent before what is on disk: a frame saved and sent between the two reads would
    // otherwise look sent before it was saved.
    const auto sent = link->sent();
    auto on_disk = tenvora_remote::FileRemoteStateStore(path).load();
    std::lock_guard lock(mutex);
    ++looks[step];
    if (!on_disk || !*on_disk) {
      faults.push_back(step + ": the file does not load");
      return;
    }
    const auto& device = (**on_disk).devices.at(0);
    for (const auto& text : sent) {
      auto frame = RelayFrame::decode(text);
      if (!frame) continue;
      const auto* c = std::get_if<RelayFrame::Ciphertext>(&frame->value);
      if (c == nullptr) continue;
      const std::uint64_t s = c->frame.sequence;
      if (s >= device.next_outgoing_sequence)
        faults.push_back(step + ": frame " + std::to_string(s) + " sent, its sequence still free");
      if (s <= device.last_relay_accepted_sequence) continue;
      const bool kept =
          std::any_of(device.pending.begin(), device.pending.end(),
                      [&](const auto& p) { return p.sequence == s && p.raw == text; });
      if (!kept) faults.push_back(step + ": frame " + std::to_string(s) + " sent, not on disk");
    }
  };
  store = std::make_shared<tenvora_remote::FileRemoteStateStore>(
      path, std::make_shared<CrashPoints>(look));
  phone_has_spoken();
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->wait_sent([](auto& s) { return s.size() == 2; }));
  link->deliver_text(kPhoneOnline);
  ASSERT_TRUE(link->wait_sent([&](auto&) { return core->is_connected(route); }));
  {
    std::lock_guard lock(mutex);
    watched = link;
  }

  constexpr int kEvents = 12;
  std::vector<std::future<tenvora::Result<void>>> senders;
  for (int i = 0; i < kEvents; ++i)
    senders.push_back(
        queue_reliably(tenvora_remote::protocol::TaskCompleted{"task-" + std::to_string(i)}));
  for (int s = 1; s <= kEvents; ++s) {
    // Frame s is the last one sent, in flight; once accepted, its release waits in memory.
    ASSERT_TRUE(link->wait_sent([&](const std::vector<std::string>& sent) {
      return std::any_of(sent.begin(), sent.end(), [&](const std::string& text) {
        auto frame = RelayFrame::decode(text);
        const auto* c = frame ? std::get_if<RelayFrame::Ciphertext>(&frame->value) : nullptr;
        return c != nullptr && c->frame.sequence == static_cast<std::uint64_t>(s);
      });
    })) << "frame "
        << s;
    link->deliver_text(acceptance_of(static_cast<std::uint64_t>(s)));
    ASSERT_TRUE(link->wait_sent(
        [&](auto&) { return device().last_relay_accepted_sequence >= static_cast<unsigned>(s); }));
    look("after an acceptance, before its release is saved");
  }
  for (auto& sender : senders) ASSERT_TRUE(sender.get());
  stop();
  ASSERT_TRUE(joined());

  std::lock_guard lock(mutex);
  for (const auto& fault : faults) ADD_FAILURE() << fault;
  for (const std::string step : {"after the write", "after the file's sync", "after the rename",
                                 "after the directory's sync, before the send",
                                 "after an acceptance, before its release is saved"})
    EXPECT_GT(looks[step], 0) << step;
  // Fewer saves than events: the batches were shared.
  EXPECT_LT(looks["after the write"], kEvents);
  auto on_disk = tenvora_remote::FileRemoteStateStore(path).load();
  ASSERT_TRUE(on_disk && *on_disk);
  const auto& device = (**on_disk).devices.at(0);
  EXPECT_EQ(device.next_outgoing_sequence, kEvents + 1u);
  EXPECT_EQ(device.last_relay_accepted_sequence, static_cast<std::uint64_t>(kEvents));
  EXPECT_TRUE(device.pending.empty());
  EXPECT_TRUE(tenvora_remote::validate_persisted_device(device, core->identity()));
  EXPECT_EQ(events_sent(*link).size(), static_cast<std::size_t>(kEvents));
}

// A router that leaves the answer to every "task.create" to a job: the tickets it was given, by
// task.
struct TicketsByTask {
  std::mutex mutex;
  std::vector<std::pair<std::string, tenvora_remote_transport::AnswerTicket>> tickets;

  tenvora_remote_transport::Router router() {
    return [this](tenvora_remote_transport::RouteContext& context,
                  const tenvora_remote::protocol::RemoteEvent& event)
               -> boost::asio::awaitable<tenvora::Result<void>> {
      const auto& create = std::get<tenvora_remote::protocol::TaskCreate>(event.payload.value);
      std::lock_guard lock(mutex);
      tickets.emplace_back(create.task_id, context.answer_later());
      co_return tenvora::Result<void>();
    };
  }
  // Hands the answer of ticket `index` over, as its job would.
  std::future<tenvora_remote_transport::Answered> answer(fw::Runtime& runtime, std::size_t index) {
    std::lock_guard lock(mutex);
    const std::string& task = tickets.at(index).first;
    auto handing = tickets.at(index).second(tenvora_remote_transport::LateAnswer{
        tenvora_remote::protocol::TaskFailed{task, "desktop_busy", "busy"},
        tenvora_remote::protocol::TaskFailed{task, "local_runtime_failed", "failed"}});
    return boost::asio::co_spawn(runtime.executor(), std::move(handing), boost::asio::use_future);
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return tickets.size();
  }
};

// Each task's answers among relay texts, a sequence counting once, as the phone counts them.
void count_answers(WorkerFixture& f, const std::vector<std::string>& texts,
                   std::set<std::uint64_t>& seen, std::map<std::string, int>& answers) {
  count_task_failures(f.events_in(texts, seen), answers);
}

// A kill while a request's answer goes out ahead of its count, at every step of that save: the
// phone's two requests are both uncounted (the first still waits for its job), and the relay
// brings both again after the restart. Each row starts the desktop again from remote.json and the
// frame logs as they stood at that step; every request is answered exactly once, and the mark
// the answer ahead left on the record goes with the count.
TEST_F(WorkerFixture, ARequestAnsweredAheadOfItsCountIsAnsweredOnceAfterAKillAtAnyStep) {
  remote_test::TempDir dir;
  struct Row {
    std::string step;
    std::filesystem::path folder;
    std::vector<std::string> sent;  // what the relay had been given by then
  };
  std::mutex mutex;
  std::shared_ptr<FakeLink> watched;
  std::vector<Row> rows;
  const auto look = [&](const std::string& step) {
    std::lock_guard lock(mutex);
    if (!watched) return;
    Row row{step, dir / ("kill-" + std::to_string(rows.size())), watched->sent()};
    std::filesystem::create_directories(row.folder);
    for (const auto& entry : std::filesystem::directory_iterator(dir / "life"))
      std::filesystem::copy_file(entry.path(), row.folder / entry.path().filename());
    rows.push_back(std::move(row));
  };
  std::filesystem::create_directories(dir / "life");
  store = std::make_shared<tenvora_remote::FileRemoteStateStore>(
      dir / "life" / "remote.json", std::make_shared<CrashPoints>(look));
  phone_has_spoken();
  TicketsByTask before;
  router = before.router();
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  const auto requests = [&](FakeLink& to) {
    to.deliver_text(phone_frame(2, 0, tenvora_remote::protocol::TaskCreate{"t2", "slow"}));
    to.deliver_text(phone_frame(3, 0, tenvora_remote::protocol::TaskCreate{"t3", "quick"}));
  };
  {
    std::lock_guard lock(mutex);
    watched = link;
  }
  requests(*link);
  ASSERT_TRUE(link->wait_sent([&](auto&) { return before.size() == 2; }));
  // Only the second request's job answers: ahead of its count, as the first still waits.
  fw::Runtime runtime(1, 1);
  {
    std::lock_guard lock(before.mutex);
    ASSERT_EQ(before.tickets[1].first, "t3");
  }
  auto handed = before.answer(runtime, 1);
  ASSERT_EQ(handed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(handed.get(), tenvora_remote_transport::Answered::Answer);
  std::map<std::string, int> first_life;
  ASSERT_TRUE(link->wait_sent([&](const std::vector<std::string>& sent) {
    std::set<std::uint64_t> seen;
    first_life.clear();
    count_answers(*this, sent, seen, first_life);
    return first_life["t3"] == 1;
  }));
  EXPECT_EQ(device().last_incoming_sequence, 1u);
  EXPECT_EQ(device().answered_ahead, std::vector<std::uint64_t>{3});
  {
    std::lock_guard lock(mutex);
    watched.reset();
  }
  ASSERT_GE(rows.size(), 4u);

  for (const auto& row : rows) {
    SCOPED_TRACE("killed " + row.step);
    reset_for_case();
    auto on_disk = tenvora_remote::FileRemoteStateStore(row.folder / "remote.json").load();
    ASSERT_TRUE(on_disk && *on_disk) << (on_disk ? "no state" : on_disk.error());
    state() = **on_disk;
    store = std::make_shared<tenvora_remote::FileRemoteStateStore>(row.folder / "remote.json");
    live_jobs = std::make_shared<tenvora_remote_transport::LiveJobs>();
    TicketsByTask after;
    router = after.router();
    start();
    auto again = relay->wait_link(0);
    ASSERT_TRUE(again);
    requests(*again);
    std::vector<std::future<tenvora_remote_transport::Answered>> answered;
    std::size_t next = 0;
    ASSERT_TRUE(again->wait_sent([&](auto&) {
      for (; next < after.size(); ++next) answered.push_back(after.answer(runtime, next));
      return device().last_incoming_sequence == 3;
    })) << after.size()
        << " routed";
    // Every frame of ours still pending goes to the phone in time; those sent before the kill
    // reached it already.
    std::set<std::uint64_t> seen;
    std::map<std::string, int> answers;
    count_answers(*this, row.sent, seen, answers);
    std::vector<std::string> pending;
    for (const auto& frame : device().pending) pending.push_back(frame.raw);
    count_answers(*this, pending, seen, answers);
    EXPECT_EQ(answers, (std::map<std::string, int>{{"t2", 1}, {"t3", 1}}));
    EXPECT_TRUE(device().answered_ahead.empty());
  }
}

}  // namespace
}  // namespace transport_test
