/*
 * Sends the dictation commands through dispatch, as the page would, and checks the JSON or error
 * text that comes back. Behind them runs a Dictation engine that downloads its model from a local
 * host and records from a test sound server. An answer arrives through a Reply sink while the test
 * turns the main context, so a test that waits for one has to keep pumping. The host, sound server
 * and rendered sentence are shared by the suite, while the app, engine and model folder are new
 * for each test.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <future>

#include <vyx_stt/compatibility.hpp>
#include <vyx_stt/dictation.hpp>

#include <tenvora/build_paths.hpp>
#include "../stt/model_host.hpp"
#include "desktop/dictation_commands.hpp"
#include "fake_app.hpp"

namespace {

using namespace tenvora_desktop;
using namespace stt_test;
using test_support::Answer;
using test_support::FakeApp;
using test_support::MainContextOwner;
using vyx_stt::Dictation;
using vyx_stt::DictationOptions;

const vyx_stt::VoiceInputCompatibility kSupported{"Debian GNU/Linux 12 (bookworm) \u00b7 x86-64",
                                                  true, std::nullopt};
const vyx_stt::VoiceInputCompatibility kUnsupported{"Debian GNU/Linux 12 (bookworm) \u00b7 x86-64",
                                                    false,
                                                    "Voice Input is not supported on this device."};

// An engine whose every long operation throws, as a fault in a blocking job would.
class ThrowingDictation : public Dictation {
 public:
  using Dictation::Dictation;
  tenvora::Result<void> start() override { throw std::runtime_error("no audio device driver"); }
  // This exception has no message of its own, so the answer ends in what() gives for it, the
  // type's name.
  tenvora::Result<std::string> stop_and_transcribe() override { throw std::bad_alloc(); }
  // The claim is already taken when this throws, which lets a test see whether it is released when
  // the job ends by exception.
  tenvora::Result<void> install_default_model_with_progress(
      const vyx_stt::ModelStore::DownloadClaim&, const vyx_stt::ProgressFn&) override {
    throw std::runtime_error("disk went away");
  }
  tenvora::Result<void> verify_default_model() override { throw std::runtime_error("read fault"); }
};

class DictationCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new PulseServer({{"speech", "s16le", 2, 48000}});
    host = new ModelHost(0, build_paths::speech_test_model());
    folder = new TempDir();
    // The sentence is rendered into the folder, so the folder is made first and deleted after it.
    sentence = new Sentence(Sentence::render(folder->path(), "Testing my microphone."));
  }
  static void TearDownTestSuite() {
    delete sentence;
    delete folder;
    delete host;
    delete server;
  }
  // The host outlives each test. This call also sets its request count back, and the tests that
  // expect exactly 1 or 0 requests depend on that.
  void SetUp() override { host->faults(""); }

  template <typename Engine = Dictation>
  std::shared_ptr<Dictation> use_engine() {
    // Held as the base pointer whichever Engine is built, so manage receives the same type for the
    // real engine and the throwing one.
    std::shared_ptr<Dictation> engine =
        std::make_shared<Engine>(dir.path() / "models", DictationOptions{.source = host->source()});
    app.state().manage(engine);
    return engine;
  }

  // The one answer of a command: {ok, value or error text}.
  std::pair<bool, fw::Json> call(const std::string& name) {
    auto answer = std::make_shared<Answer>();
    fw::InvokeCall invoke{name, fw::Json(boost::json::object()), "main", fw::Reply(answer)};
    // The lambda reads the fixture's field when it is called, so a test can change compatibility
    // between two commands on the same engine.
    EXPECT_TRUE(dispatch(dictation_commands([this] { return compatibility; }), app, invoke))
        << name;
    // Turns the main context instead of blocking, so that work queued there can run while the
    // answer is pending.
    main.pump_until([&] { return answer->value.has_value(); });
    return *answer->value;
  }
  fw::Json ok(const std::string& name) {
    auto [good, value] = call(name);
    EXPECT_TRUE(good) << name << ": " << boost::json::serialize(value);
    return value;
  }
  std::string error(const std::string& name) {
    auto [good, value] = call(name);
    EXPECT_FALSE(good) << name << ": " << boost::json::serialize(value);
    // An unexpected success may hold null or an object, on which as_string would fail, so the
    // helper returns an empty text after noting the failure.
    return good ? "" : std::string(value.as_string());
  }

  static PulseServer* server;
  static ModelHost* host;
  static TempDir* folder;
  static Sentence* sentence;
  MainContextOwner main;
  FakeApp app;
  TempDir dir;
  vyx_stt::VoiceInputCompatibility compatibility = kSupported;
};
PulseServer* DictationCommandsTest::server = nullptr;
ModelHost* DictationCommandsTest::host = nullptr;
TempDir* DictationCommandsTest::folder = nullptr;
Sentence* DictationCommandsTest::sentence = nullptr;

// Builds the exact text a status serializes to. It is compared as a string, so key order and
// spacing count, and device_summary goes in unescaped and must hold no quote or backslash. The
// byte count is the source's size even while no model is installed.
std::string status_text(bool recording, bool installed, bool verified, bool passed,
                        std::uint64_t bytes, const vyx_stt::VoiceInputCompatibility& c) {
  const auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string("{\"recording\":") + b(recording) + ",\"model_installed\":" + b(installed) +
         ",\"model_verified\":" + b(verified) + ",\"test_passed\":" + b(passed) +
         ",\"download_in_progress\":false,\"model_name\":\"Whisper Base English (local)\","
         "\"model_bytes\":" +
         std::to_string(bytes) + ",\"supported\":" + b(c.supported) + ",\"device_summary\":\"" +
         c.device_summary + "\",\"compatibility_reason\":" +
         (c.compatibility_reason ? "\"" + *c.compatibility_reason + "\"" : "null") + "}";
}

TEST_F(DictationCommandsTest, EachCommandAnswersInItsShape) {
  use_engine();
  const auto size = host->source().size;
  const auto fresh = status_text(false, false, false, false, size, kSupported);
  struct Case {
    const char* command;
    bool ok;
    std::string answer;  // the JSON of a value, or the error text
  };
  // The rows share one engine and run in order. Those above the download need the model to be
  // absent: verify fails there and succeeds in the last row, once the download has left the model
  // installed and verified. Deleting a model that is not there still answers with the fresh
  // status.
  const std::vector<Case> before_download = {
      {"get_dictation_status", true, fresh},
      {"dictation_level", true, "0E0"},
      {"cancel_dictation", true, "null"},
      {"cancel_dictation_model_download", true, "null"},
      {"mark_dictation_test_passed", false, "Verify the local voice model before testing it."},
      {"verify_dictation_model", false,
       "Could not read the local voice model: No such file or directory"},
      {"start_dictation", false, "Set up and verify Voice Input in Settings first."},
      {"stop_dictation", false, "Dictation is not recording."},
      {"delete_dictation_model", true, fresh},
      {"download_dictation_model", true, status_text(false, true, true, false, size, kSupported)},
      {"verify_dictation_model", true, status_text(false, true, true, false, size, kSupported)},
  };
  for (const auto& c : before_download) {
    auto [good, value] = call(c.command);
    EXPECT_EQ(good, c.ok) << c.command;
    // An error is compared as plain text; serializing it would add quotes.
    EXPECT_EQ(good ? boost::json::serialize(value) : std::string(value.as_string()), c.answer)
        << c.command;
  }
  // The download told the page how far it got.
  const auto progress = app.payloads_of("dictation-download-progress");
  // Only the first report, at 0 bytes, and the last, at the full size, are fixed; how many come
  // between is left open. The assertion also keeps front() and back() off an empty list.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(boost::json::serialize(progress.front()),
            "{\"downloaded_bytes\":0,\"total_bytes\":" + std::to_string(size) + "}");
  EXPECT_EQ(boost::json::serialize(progress.back()),
            "{\"downloaded_bytes\":" + std::to_string(size) +
                ",\"total_bytes\":" + std::to_string(size) + "}");
}

TEST_F(DictationCommandsTest, TheVoiceInputTestGoesFromSpeechToReady) {
  auto engine = use_engine();
  ok("download_dictation_model");
  EXPECT_EQ(host->requests(), 1);
  const auto started = ok("start_dictation");
  EXPECT_TRUE(started.at("recording").as_bool());
  std::atomic<bool> playing{true};
  std::atomic<double> loudest{0};
  auto meter = std::async(std::launch::async, [&] {
    while (playing) {
      // Asks the engine directly, because the level command's answer would need the main context,
      // which the test's thread does not turn while it plays. Only this thread writes loudest, so
      // the separate load and store lose no reading.
      loudest = std::max(loudest.load(), static_cast<double>(engine->input_level()));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  server->play(sentence->wav);
  // Must come before get(), or the sampling loop would never end.
  playing = false;
  meter.get();
  EXPECT_GT(loudest.load(), 0.0);
  const auto level = ok("dictation_level");
  ASSERT_TRUE(level.is_double());
  EXPECT_GE(level.as_double(), 0.0);
  EXPECT_LE(level.as_double(), 1.0);
  const auto transcript = ok("stop_dictation");
  ASSERT_TRUE(transcript.is_string());
  // The words recognized are not compared, only that there are some.
  EXPECT_FALSE(transcript.as_string().empty());
  const auto marked = ok("mark_dictation_test_passed");
  EXPECT_TRUE(marked.at("test_passed").as_bool());
  EXPECT_FALSE(marked.at("recording").as_bool());
  // Verified already: a download serves nothing.
  host->faults("");
  // The mark set above survives a repeated download.
  EXPECT_TRUE(ok("download_dictation_model").at("test_passed").as_bool());
  EXPECT_EQ(host->requests(), 0);
}

TEST_F(DictationCommandsTest, AnUnsupportedSystemNeverTouchesTheMicrophone) {
  use_engine();
  compatibility = kUnsupported;
  EXPECT_EQ(ok("get_dictation_status").at("compatibility_reason").as_string(),
            "Voice Input is not supported on this device.");
  // Lack of support blocks recording only: the model can still be downloaded, so the refusal below
  // is not for want of one.
  ok("download_dictation_model");
  EXPECT_EQ(error("start_dictation"), "Voice Input is not supported on this device.");
  // No client means the refusal came before any connection to the sound server.
  EXPECT_EQ(server->clients(), 0);
  // With no reason given, the command falls back to the same sentence.
  compatibility.compatibility_reason.reset();
  EXPECT_EQ(error("start_dictation"), "Voice Input is not supported on this device.");
  EXPECT_FALSE(ok("get_dictation_status").at("recording").as_bool());
}

// The page shows its own words for a computer that cannot run voice input: the refusal says so
// by its kind.
TEST_F(DictationCommandsTest, AnUnsupportedSystemIsRefusedByKind) {
  // Keeps the whole Error, since the kind is what is compared here. A success is dropped, so only
  // an error meets the wait below.
  struct Kinds : fw::Reply::Sink {
    std::optional<tenvora::Error> error;
    void deliver(bool, fw::Json) override {}
    void deliver_error(const tenvora::Error& e) override { error = e; }
  };
  use_engine();
  for (auto supported : {false, true}) {
    compatibility = supported ? kSupported : kUnsupported;
    auto sink = std::make_shared<Kinds>();
    fw::InvokeCall invoke{"start_dictation", fw::Json(boost::json::object()), "main",
                          fw::Reply(sink)};
    ASSERT_TRUE(dispatch(dictation_commands([this] { return compatibility; }), app, invoke));
    main.pump_until([&] { return sink->error.has_value(); });
    // Supported, it fails for want of a model, a failure of no kind the page has words for.
    EXPECT_EQ(sink->error->kind,
              supported ? tenvora::ErrorKind::Other : tenvora::ErrorKind::Unsupported);
  }
}

TEST_F(DictationCommandsTest, AJobThatThrowsAnswersWithItsPrefix) {
  use_engine<ThrowingDictation>();
  const struct {
    const char* command;
    const char* text;
  } cases[] = {
      {"verify_dictation_model", "Voice model verification stopped unexpectedly: read fault"},
      {"start_dictation", "Dictation failed to start: no audio device driver"},
      {"stop_dictation", "Dictation stopped unexpectedly: std::bad_alloc"},
      {"download_dictation_model", "Voice model download stopped unexpectedly: disk went away"},
  };
  // stop_dictation reaches its throwing override although no recording ever began.
  for (const auto& c : cases) EXPECT_EQ(error(c.command), c.text);
  // The claim of the download that threw was given back.
  EXPECT_FALSE(ok("get_dictation_status").at("download_in_progress").as_bool());
}

TEST_F(DictationCommandsTest, ACancelPressedBeforeTheDownloadJobRunsIsKept) {
  use_engine();
  host->faults("");
  // The only blocking thread is busy: the download's job waits behind it.
  std::promise<void> release;
  // If an assertion below leaves the test early, destroying the promise makes the future ready, so
  // this wait ends and the thread is not held for good.
  boost::asio::post(app.runtime().blocking(),
                    [gate = release.get_future().share()] { gate.wait(); });
  // Sent by hand because call() would wait for an answer that cannot come before the release.
  auto answer = std::make_shared<Answer>();
  fw::InvokeCall download{"download_dictation_model", fw::Json(boost::json::object()), "main",
                          fw::Reply(answer)};
  ASSERT_TRUE(dispatch(dictation_commands([this] { return compatibility; }), app, download));
  ASSERT_TRUE(
      eventually([&] { return ok("get_dictation_status").at("download_in_progress").as_bool(); }));
  // The claim is taken when the command is accepted, not when its job runs, so a second download
  // is refused while the first is still queued. This refusal, the status and the cancel are all
  // answered with the blocking thread busy.
  EXPECT_EQ(error("download_dictation_model"), "The local voice model is already downloading.");
  ok("cancel_dictation_model_download");
  release.set_value();
  main.pump_until([&] { return answer->value.has_value(); });
  EXPECT_FALSE(answer->value->first);
  EXPECT_EQ(answer->value->second.as_string(), "Voice model download canceled.");
  // The job saw the cancel before it asked the host for anything.
  EXPECT_EQ(host->requests(), 0);
  EXPECT_FALSE(ok("get_dictation_status").at("download_in_progress").as_bool());
}

// Counts the longest time the main context went without a turn: a 5 ms tick that notes how long
// it waited since the last.
class MainContextWatch {
 public:
  MainContextWatch() : source_(g_timeout_add(5, &MainContextWatch::tick, this)) {}
  ~MainContextWatch() { g_source_remove(source_); }
  // The timer holds this object's address, so a copy would remove the same source a second time.
  MainContextWatch(const MainContextWatch&) = delete;
  MainContextWatch& operator=(const MainContextWatch&) = delete;

  int ticks() const { return ticks_; }
  std::chrono::milliseconds longest() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
  }

 private:
  static gboolean tick(gpointer self) {
    auto& watch = *static_cast<MainContextWatch*>(self);
    const auto now = std::chrono::steady_clock::now();
    // A gap is counted only at the tick that ends it: with the last tick at 100 ms and the next at
    // 160 ms, longest_ becomes at least 60 ms. A stall still going on is not in it yet.
    watch.longest_ = std::max(watch.longest_, now - watch.last_);
    watch.last_ = now;
    ++watch.ticks_;
    // Keeps the source alive until the destructor removes it.
    return G_SOURCE_CONTINUE;
  }

  // Starts at construction, so the wait for the first tick counts too.
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest_{};
  int ticks_ = 0;
  guint source_;
};

// The capture worker is held by a sound server that has not answered a start yet: the cancel
// waits for it off the window's thread, which keeps turning while it does.
TEST_F(DictationCommandsTest, CancelNeverHoldsTheMainContext) {
  using namespace std::chrono_literals;
  // Copied into a string because a later change to the environment may invalidate getenv's
  // pointer.
  const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  {
    GatedProxy door(server->socket());
    // Built here for its own limits: the start may wait 30 s for the closed door, and the cancel
    // has 500 ms.
    auto engine = std::make_shared<Dictation>(
        dir.path() / "models",
        DictationOptions{.source = host->source(), .server_wait = 30s, .cancel_wait = 500ms});
    app.state().manage(engine);
    ok("download_dictation_model");
    const auto send = [&](const char* name) {
      auto answer = std::make_shared<Answer>();
      fw::InvokeCall invoke{name, fw::Json(boost::json::object()), "main", fw::Reply(answer)};
      EXPECT_TRUE(dispatch(dictation_commands([this] { return compatibility; }), app, invoke));
      return answer;
    };
    const auto started = send("start_dictation");
    // A connection at the door shows that the start has reached the sound server and is waiting
    // there.
    ASSERT_TRUE(eventually([&] { return door.connections() > 0; }));

    MainContextWatch watch;
    const auto cancelled = send("cancel_dictation");
    // Twenty ticks of 5 ms take at least 100 ms, well inside the 500 ms cancel_wait, so the cancel
    // should still be unanswered when checked.
    main.pump_until([&] { return watch.ticks() >= 20; });
    EXPECT_FALSE(cancelled->value.has_value()) << "answered before the worker was free";
    door.open();
    main.pump_until([&] { return cancelled->value && started->value; });
    // Read before the status call below, so only the stretch with the cancel pending is measured.
    const auto longest = watch.longest();

    EXPECT_LT(longest, 50ms);
    EXPECT_TRUE(cancelled->value->first);
    EXPECT_TRUE(cancelled->value->second.is_null());
    EXPECT_TRUE(started->value->first);
    // The start itself succeeded once the door opened; the cancel then ended that recording.
    EXPECT_FALSE(ok("get_dictation_status").at("recording").as_bool());
  }
  ::setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
