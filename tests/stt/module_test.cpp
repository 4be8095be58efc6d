#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <thread>

#include <vyx_stt/transcribe.hpp>

#include <tenvora/build_paths.hpp>
#include "engine_support.hpp"

// This program is its own process: nothing of dictation is loaded before the test looks.
namespace {

using namespace stt_test;

bool mapped(const std::string& part) {
  return read_text("/proc/self/maps").find(part) != std::string::npos;
}

int threads() {
  return static_cast<int>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

const std::vector<std::string> kSpeechLibraries = {"libvyx_stt_speech.so", "libopenblas",
                                                   "libgfortran"};
const std::vector<std::string> kCaptureLibraries = {"libvyx_stt_capture.so", "libpulse"};

cpu_set_t own_cpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ::sched_getaffinity(0, sizeof cpus, &cpus);
  return cpus;
}

TEST(Modules, EachIsLoadedTheFirstTimeItIsNeeded) {
  ::unsetenv("OPENBLAS_NUM_THREADS");  // the library's own choice is under test
  const cpu_set_t cpus = own_cpus();
  // An engine with a verified model: the model was hashed, nothing of speech was needed.
  InstalledEngine installed(build_paths::speech_test_model());
  auto& e = *installed.engine;
  for (const auto& library : kSpeechLibraries) EXPECT_FALSE(mapped(library)) << library;
  for (const auto& library : kCaptureLibraries) EXPECT_FALSE(mapped(library)) << library;
  EXPECT_FALSE(mapped("libcurl"));  // the download goes through the framework's client
  const int before = threads();

  // Loaded, nothing recognised yet: the speech library's BLAS has started no thread.
  const auto devices = vyx_stt::speech_devices();
  EXPECT_NE(std::find(devices.begin(), devices.end(), "BLAS"), devices.end());
  for (const auto& library : kSpeechLibraries) EXPECT_TRUE(mapped(library)) << library;
  EXPECT_EQ(threads(), before);
  // Without a trace: children inherit the environment, and this thread runs where it ran.
  EXPECT_EQ(std::getenv("OPENBLAS_NUM_THREADS"), nullptr);
  const cpu_set_t now = own_cpus();
  EXPECT_TRUE(CPU_EQUAL(&now, &cpus));

  // Recognition raises BLAS to its own thread count (whisper.cpp's default), no further.
  const auto text = e.transcribe_recording({std::vector<float>(2 * 16'000, 0.0f), 16'000});
  ASSERT_TRUE(text.ok()) << text.error();
  const int recognition = static_cast<int>(std::min(4u, std::thread::hardware_concurrency()));
  EXPECT_LE(threads(), before + recognition - 1);
  for (const auto& library : kCaptureLibraries) EXPECT_FALSE(mapped(library)) << library;

  // The capture side with the first start.
  const std::string saved = std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "";
  {
    PulseServer server;
    const auto started = e.start();
    ASSERT_TRUE(started.ok()) << started.error();
    for (const auto& library : kCaptureLibraries) EXPECT_TRUE(mapped(library)) << library;
    e.cancel();
  }
  ::setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
