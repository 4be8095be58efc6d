// Dictation speed and memory beside whisper-cli built from the same tree: the stop-to-text
// real-time factor (seconds of work per second of speech) and the peak resident memory of each,
// each measured in a process of its own. A benchmark, not a test: nothing is asserted.
//
//   bench_speech                      the generated test model, or TENVORA_TEST_SPEECH_MODEL
//   bench_speech --engine <model> <16 kHz float file>   (the child that runs the engine)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <tenvora/build_paths.hpp>
#include <vyx_stt/dictation.hpp>
#include <vyx_stt/model_file.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<float> read_floats(const fs::path& path) {
  const auto bytes = read_file(path);
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

constexpr int kRuns = 5;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

int run_shell(const std::string& command) {
  return std::system(command.c_str());
}

struct Measure {
  double seconds = 0;  // wall time of the work
  double peak_mb = 0;  // peak resident memory of the process
  std::string output;  // what it printed
};

// Runs argv in a child with its output in a file; the wall time and ru_maxrss from wait4.
Measure run_child(std::vector<std::string> argv, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const auto started = Clock::now();
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run %s\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  m.peak_mb = usage.ru_maxrss / 1024.0;
  m.output = read_file(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed:\n%s\n", args[0], m.output.c_str());
    std::exit(1);
  }
  return m;
}

// The child: install and verify the model outside the clock, then time stop-to-text.
int engine_child(const fs::path& model, const fs::path& audio) {
  const auto size = fs::file_size(model);
  const auto dir = fs::temp_directory_path() / ("bench-speech-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const int fd = ::open(model.c_str(), O_RDONLY | O_CLOEXEC);
  auto digest = vyx_stt::sha256_of(fd);
  ::close(fd);
  vyx_stt::Dictation engine(
      dir, vyx_stt::DictationOptions{.source = {.url = "https://localhost/ggml-base.en.bin",
                                                .size = size,
                                                .sha256 = *digest}});
  fs::copy_file(model, engine.paths().model, fs::copy_options::overwrite_existing);
  if (!engine.verify_default_model()) return 1;
  auto samples = read_floats(audio);
  const auto started = Clock::now();
  auto text = engine.transcribe_recording(vyx_stt::RecordedAudio{std::move(samples), 16000});
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  fs::remove_all(dir);
  if (!text) {
    std::printf("error %s\n", text.error().c_str());
    return 1;
  }
  std::printf("%.6f %s\n", seconds, text->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--engine") return engine_child(argv[2], argv[3]);

  const char* real = std::getenv("TENVORA_TEST_SPEECH_MODEL");
  const fs::path model =
      real && *real ? fs::path(real) : fs::path(build_paths::speech_test_model());
  const auto work = fs::temp_directory_path() / ("bench-speech-" + std::to_string(::getpid()));
  fs::create_directories(work);
  // The sentence the capture tests speak, and the 11 s recording of the whisper.cpp sources,
  // each as a 16 kHz WAV for whisper-cli and raw floats for the engine.
  const std::vector<std::pair<std::string, fs::path>> audios = {{"sentence", work / "sentence.wav"},
                                                                {"jfk.wav", work / "jfk.wav"}};
  run_shell("espeak-ng -w '" + (work / "spoken.wav").string() +
            "' 'The quick brown fox jumps over the lazy dog.'");
  run_shell("sox '" + (work / "spoken.wav").string() + "' -r 16000 -c 1 -b 16 '" +
            audios[0].second.string() + "'");
  run_shell("sox '" + std::string(build_paths::speech_sample_wav()) + "' -r 16000 -c 1 -b 16 '" +
            audios[1].second.string() + "'");
  const unsigned threads = std::min(4u, std::thread::hardware_concurrency());

  std::printf("model: %s\nthreads: %u (whisper.cpp's default), OPENBLAS_CORETYPE=%s\n\n",
              model.c_str(), threads,
              std::getenv("OPENBLAS_CORETYPE") ? std::getenv("OPENBLAS_CORETYPE") : "(unset)");
  std::printf("%-10s %8s  %10s %10s %7s  %10s %10s %7s\n", "audio", "seconds", "engine RTF",
              "cli RTF", "ratio", "engine MB", "cli MB", "ratio");
  for (const auto& [name, wav] : audios) {
    const auto floats = work / (name + ".f32");
    run_shell("sox '" + wav.string() + "' -e floating-point -b 32 -t raw '" + floats.string() +
              "'");
    const double duration = fs::file_size(floats) / sizeof(float) / 16000.0;
    // Alternating runs; the medians are printed, so one slow run on a busy machine counts little.
    std::vector<double> engine_seconds, engine_mb, cli_seconds, cli_mb;
    for (int run = 0; run < kRuns; ++run) {
      const auto engine = run_child({"/proc/self/exe", "--engine", model.string(), floats.string()},
                                    work / "engine.out");
      engine_seconds.push_back(std::stod(engine.output));
      engine_mb.push_back(engine.peak_mb);
      // Timestamps are decoded as the engine decodes them (the library's default): no -nt.
      const auto cli = run_child({WHISPER_CLI, "-m", model.string(), "-f", wav.string(), "-bs", "1",
                                  "-bo", "1", "-nfa", "-l", "en", "-t", std::to_string(threads)},
                                 work / "cli.out");
      cli_seconds.push_back(cli.seconds);
      cli_mb.push_back(cli.peak_mb);
    }
    const double engine_s = median(engine_seconds), cli_s = median(cli_seconds);
    const double engine_peak = median(engine_mb), cli_peak = median(cli_mb);
    std::printf("%-10s %8.2f  %10.3f %10.3f %7.2f  %10.1f %10.1f %7.2f\n", name.c_str(), duration,
                engine_s / duration, cli_s / duration, engine_s / cli_s, engine_peak, cli_peak,
                engine_peak / cli_peak);
  }
  std::printf(
      "\nMedians of %d runs each. engine RTF: stop-to-text (resampling, speech module and model\n"
      "load, recognition) per second of speech; cli RTF: the whole whisper-cli process per second\n"
      "of speech; MB: peak resident memory.\n",
      kRuns);
  fs::remove_all(work);
  return 0;
}
