#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "support/fixtures.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/state/state_store.hpp"
#include "tenvora_remote/state/validation.hpp"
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
    auto on_disk = tenvora_remote::FileRemoteStateStore(path).load();
    const auto sent = link->sent();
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

}  // namespace
}  // namespace transport_test
