#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "engine_support.hpp"

namespace {

using namespace stt_test;
using namespace std::chrono_literals;
using vyx_stt::Dictation;
using vyx_stt::DictationOptions;

// A verified stand-in model: recording needs one, these tests never load it.
struct Tiny {
  TempDir dir;
  fs::path file = dir.path() / "tiny.bin";
  Tiny() { write_text(file, std::string(1000, 'm')); }
};

class WorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new PulseServer({{"speech", "s16le", 2, 48000}}, {{"quiet", "s16le", 1, 48000}});
    folder = new TempDir();
    sentence = new Sentence(Sentence::render(folder->path(), "One two three four five six."));
  }
  static void TearDownTestSuite() {
    delete sentence;
    delete folder;
    delete server;
  }
  static PulseServer* server;
  static TempDir* folder;
  static Sentence* sentence;
  Tiny tiny;
};
PulseServer* WorkerTest::server = nullptr;
TempDir* WorkerTest::folder = nullptr;
Sentence* WorkerTest::sentence = nullptr;

TEST_F(WorkerTest, ASecondStartFailsAndTheFirstRecordingGoesOn) {
  InstalledEngine installed(tiny.file);
  auto& e = *installed.engine;
  ASSERT_TRUE(e.start().ok());
  EXPECT_EQ(e.start().error(), "Dictation is already recording.");
  EXPECT_TRUE(e.status().recording);
  server->play(sentence->wav);
  const auto audio = e.stop_recording();
  ASSERT_TRUE(audio.ok()) << audio.error();
  EXPECT_GE(audio->samples.size(), sentence->reference.size() * 3);
  EXPECT_EQ(e.stop_recording().error(), "Dictation is not recording.");
  EXPECT_FALSE(e.status().recording);
}

TEST_F(WorkerTest, CancelDiscardsTheRecording) {
  InstalledEngine installed(tiny.file);
  auto& e = *installed.engine;
  e.cancel();  // idle: nothing happens
  ASSERT_TRUE(e.start().ok());
  e.cancel();
  EXPECT_FALSE(e.status().recording);
  EXPECT_EQ(e.input_level(), 0.0f);
  EXPECT_EQ(e.stop_recording().error(), "Dictation is not recording.");
  ASSERT_TRUE(e.start().ok());  // and a new recording can begin
  e.cancel();
}

TEST_F(WorkerTest, LevelAndStatusReadersRunBesideStartsStopsAndCancels) {
  InstalledEngine installed(tiny.file);
  auto& e = *installed.engine;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!done) {
        const float level = e.input_level();
        EXPECT_GE(level, 0.0f);
        EXPECT_LE(level, 1.0f);
        (void)e.status();
        ++reads;
      }
    });
  auto player = std::async(std::launch::async, [&] { server->play(sentence->wav); });
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(e.start().ok());
    std::this_thread::sleep_for(20ms);
    if (round % 2 == 0)
      EXPECT_TRUE(e.stop_recording().ok());
    else
      e.cancel();
  }
  player.get();
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_FALSE(e.status().recording);
}

TEST_F(WorkerTest, ARecordingStopsGrowingAtItsLimit) {
  InstalledEngine installed(tiny.file, DictationOptions{.max_recording_seconds = 1});
  auto& e = *installed.engine;
  const std::string line = "[vyx-stt] the recording reached its length limit";
  std::string printed;
  {
    StderrCapture captured;
    ASSERT_TRUE(e.start().ok());
    server->play(sentence->wav);  // longer than a second
    EXPECT_TRUE(eventually([&] { return captured.text().find(line) != std::string::npos; }));
    printed = captured.text();
  }
  const auto audio = e.stop_recording();
  ASSERT_TRUE(audio.ok());
  EXPECT_EQ(audio->samples.size(), 48000u);
  EXPECT_NE(printed.find(line), std::string::npos) << printed;
  EXPECT_EQ(printed.find(line), printed.rfind(line)) << printed;
}

// A pipe source nobody writes to: running, and silent as a muted input.
TEST_F(WorkerTest, ASourceThatDeliversNothingStartsAtOnceAndStopsWithNoText) {
  server->use_pipe("quiet");
  InstalledEngine installed(tiny.file);
  auto& e = *installed.engine;
  const auto started = e.start();
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_TRUE(e.status().recording);
  EXPECT_EQ(server->record_streams(), 1);
  EXPECT_EQ(e.input_level(), 0.0f);
  const auto text = e.stop_and_transcribe();
  // The suite's default source again, once the recording can no longer end up on its monitor's
  // silence (a stream the server attaches late follows the default).
  server->use_source("speech");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "");
  EXPECT_FALSE(e.status().recording);
  EXPECT_TRUE(eventually([&] { return server->record_streams() == 0; }));
}

constexpr const char* kServerLate =
    "Could not open the microphone: the sound server did not answer in time.";

// The server's own account of record streams coming and going.
class StreamEvents {
 public:
  StreamEvents() {
    fd_ = ::open((dir_.path() / "events").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    child_.emplace(std::vector<std::string>{"pactl", "subscribe"}, fd_);
  }
  ~StreamEvents() {
    child_.reset();
    ::close(fd_);
  }
  bool saw(const std::string& event) const {
    return read_text(dir_.path() / "events").find("Event '" + event + "' on source-output") !=
           std::string::npos;
  }

 private:
  TempDir dir_;
  int fd_ = -1;
  std::optional<Child> child_;
};

TEST(AbandonedStart, AStartWithdrawnWhileQueuedNeverOpensTheMicrophone) {
  Tiny tiny;
  const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  {
    PulseServer real;
    const std::string answering = std::getenv("PULSE_SERVER");
    SilentServer silent;
    InstalledEngine installed(
        tiny.file,
        DictationOptions{.server_wait = 4000ms, .cancel_wait = 30s, .start_wait = 1500ms});
    auto& e = *installed.engine;
    // The first start holds the worker on a server that never answers.
    auto first = std::async(std::launch::async, [&] { return e.start(); });
    ASSERT_TRUE(eventually([&] { return silent.connections() > 0; }));
    // The second waits behind it until its caller gives up; by the time the worker reaches it a
    // server answers, and the page was told it failed.
    ::setenv("PULSE_SERVER", answering.c_str(), 1);
    EXPECT_EQ(e.start().error(), kServerLate);
    EXPECT_EQ(first.get().error(), kServerLate);
    // Answered once the worker is past both starts.
    EXPECT_EQ(error_of(e.stop_recording()), "Dictation is not recording.");
    EXPECT_EQ(real.record_streams(), 0);
    EXPECT_EQ(real.clients(), 0);  // the withdrawn start never even connected

    // A start whose caller waits opens the microphone as ever.
    ASSERT_TRUE(e.start().ok());
    EXPECT_EQ(real.record_streams(), 1);
    e.cancel();
    EXPECT_TRUE(eventually([&] { return real.record_streams() == 0; }));
  }
  ::setenv("PULSE_SERVER", saved.c_str(), 1);
}

TEST(AbandonedStart, AStreamOpenedAfterItsCallerGaveUpIsClosedAtOnce) {
  Tiny tiny;
  const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  {
    PulseServer real;
    StreamEvents events;
    GatedProxy door(real.socket());
    InstalledEngine installed(
        tiny.file, DictationOptions{.server_wait = 30s, .cancel_wait = 30s, .start_wait = 300ms});
    auto& e = *installed.engine;
    // The server is reached only once the caller has given up.
    EXPECT_EQ(e.start().error(), kServerLate);
    ASSERT_TRUE(eventually([&] { return door.connections() > 0; }));
    door.open();
    // Answered once the worker finished the start, which left no recording behind.
    EXPECT_EQ(error_of(e.stop_recording()), "Dictation is not recording.");
    EXPECT_FALSE(e.status().recording);
    EXPECT_EQ(real.record_streams(), 0);
    // The stream was opened, and closed by the worker itself.
    EXPECT_TRUE(eventually([&] { return events.saw("remove"); }));
    EXPECT_TRUE(events.saw("new"));
  }
  ::setenv("PULSE_SERVER", saved.c_str(), 1);
}

TEST(SilentSoundServer, StartGivesUpAndCancelDoesNotWaitForIt) {
  Tiny tiny;
  const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  {
    SilentServer silent;
    InstalledEngine installed(tiny.file,
                              DictationOptions{.server_wait = 1500ms, .cancel_wait = 50ms});
    auto& e = *installed.engine;
    auto start = std::async(std::launch::async, [&] { return e.start(); });
    // The worker is stuck talking to the server; cancel still comes back.
    ASSERT_TRUE(eventually([&] { return silent.connections() > 0; }));
    e.cancel();
    EXPECT_EQ(start.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(start.get().error(),
              "Could not open the microphone: the sound server did not answer in time.");
    EXPECT_FALSE(e.status().recording);
  }
  ::setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
