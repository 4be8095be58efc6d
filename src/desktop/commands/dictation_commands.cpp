#include <exception>
#include <memory>
#include <string>

#include <framework/async/blocking.hpp>
#include <framework/async/spawn.hpp>
#include <vyx_stt/compatibility.hpp>
#include <vyx_stt/dictation.hpp>

#include "desktop/dictation_commands.hpp"

namespace tenvora_desktop {

namespace {

using vyx_stt::Dictation;
using Answer = tenvora::Result<fw::Json>;
using Engine = std::shared_ptr<Dictation>;

constexpr const char* kProgressEvent = "dictation-download-progress";

fw::Json status_json(const Dictation& engine, const CompatibilityCheck& check) {
  return vyx_stt::to_json(vyx_stt::VoiceInputStatus::from(engine.status(), check()));
}

// The engine's result, then a fresh status; an engine error as it is, without one.
Answer then_status(tenvora::Result<void> done, const Dictation& engine,
                   const CompatibilityCheck& check) {
  if (!done) return std::move(done).take_error();
  return status_json(engine, check);
}

// Runs one job on the blocking pool and resumes with its answer; a job that throws answers
// `prefix` followed by what it threw.
template <typename Job>
boost::asio::awaitable<Answer> blocking_job(fw::App& app, std::string prefix, Job job) {
  try {
    auto op = fw::run_blocking(app.runtime().blocking_executor(), std::move(job));
    Answer answer = co_await std::move(op);
    co_return answer;
  } catch (...) {
    co_return tenvora::fail(prefix + fw::describe(std::current_exception()));
  }
}

// A body on the engine: run at once on the main thread, or on the blocking pool as a task.
template <typename Op>
SyncBody on_engine(Op op) {
  return [op](const CommandInputs& in) -> Answer {
    auto engine = in.state<Dictation>();
    if (!engine) return std::move(engine).take_error();
    return op(**engine);
  };
}

// A command whose one job runs on the blocking pool; `make_job` builds it from the engine.
template <typename MakeJob>
AsyncBody task(const char* prefix, MakeJob make_job) {
  return [prefix, make_job](const CommandInputs& in) -> boost::asio::awaitable<Answer> {
    fw::App& app = in.app();
    auto engine = in.state<Dictation>();
    if (!engine) co_return std::move(engine).take_error();
    auto job = make_job(std::move(engine.value()), app);
    if (!job) co_return std::move(job).take_error();
    std::string text(prefix);
    auto op = blocking_job(app, std::move(text), std::move(job.value()));
    Answer answer = co_await std::move(op);
    co_return answer;
  };
}

using Job = std::function<Answer()>;

}  // namespace

std::vector<CommandSpec> dictation_commands(CompatibilityCheck check) {
  return {
      {"get_dictation_status", Mode::AtOnce,
       on_engine([check](Dictation& e) -> Answer { return status_json(e, check); })},
      {"start_dictation", Mode::Task,
       task("Dictation failed to start: ",
            [check](Engine e, fw::App&) -> tenvora::Result<Job> {
              // The compatibility check reads a file, so it runs in the job, before the
              // microphone is touched.
              return Job([e, check]() -> Answer {
                const auto compatibility = check();
                if (!compatibility.supported)
                  return tenvora::fail(tenvora::ErrorKind::Unsupported,
                                       compatibility.compatibility_reason.value_or(
                                           std::string(vyx_stt::kUnsupportedReason)));
                return then_status(e->start(), *e, check);
              });
            })},
      {"stop_dictation", Mode::Task,
       task("Dictation stopped unexpectedly: ",
            [](Engine e, fw::App&) -> tenvora::Result<Job> {
              return Job([e]() -> Answer {
                auto text = e->stop_and_transcribe();
                if (!text) return std::move(text).take_error();
                return fw::Json(*text);
              });
            })},
      // Waits for the capture worker, which may be busy with the sound server: never on the
      // window's thread.
      {"cancel_dictation", Mode::Task, on_engine([](Dictation& e) -> Answer {
         e.cancel();
         return fw::Json(nullptr);
       })},
      {"dictation_level", Mode::AtOnce, on_engine([](Dictation& e) -> Answer {
         return fw::Json(static_cast<double>(e.input_level()));
       })},
      {"download_dictation_model", Mode::Task,
       task(
           "Voice model download stopped unexpectedly: ",
           [check](Engine e, fw::App& app) -> tenvora::Result<Job> {
             // Claimed when the page asks, so a cancel pressed while the job waits for a
             // blocking thread is not wiped when it starts.
             auto claim = e->claim_download();
             if (!claim) return std::move(claim).take_error();
             auto held = std::make_shared<vyx_stt::ModelStore::DownloadClaim>(std::move(*claim));
             return Job([e, check, held, &app]() -> Answer {
               const auto progress = [&app](std::uint64_t done, std::uint64_t total) {
                 app.emit(kProgressEvent, vyx_stt::to_json(vyx_stt::DownloadProgress{done, total}));
               };
               // The claim ends with the download, before the status is read.
               auto installed = [&] {
                 const auto claim = std::move(*held);
                 return e->install_default_model_with_progress(claim, progress);
               }();
               return then_status(std::move(installed), *e, check);
             });
           })},
      {"cancel_dictation_model_download", Mode::AtOnce, on_engine([](Dictation& e) -> Answer {
         e.cancel_model_download();
         return fw::Json(nullptr);
       })},
      {"verify_dictation_model", Mode::Task,
       task("Voice model verification stopped unexpectedly: ",
            [check](Engine e, fw::App&) -> tenvora::Result<Job> {
              return Job([e, check]() -> Answer {
                return then_status(e->verify_default_model(), *e, check);
              });
            })},
      {"delete_dictation_model", Mode::AtOnce, on_engine([check](Dictation& e) -> Answer {
         return then_status(e.delete_default_model(), e, check);
       })},
      {"mark_dictation_test_passed", Mode::AtOnce, on_engine([check](Dictation& e) -> Answer {
         return then_status(e.mark_test_passed(), e, check);
       })},
  };
}

std::vector<CommandSpec> dictation_commands() {
  return dictation_commands([] { return vyx_stt::voice_input_compatibility(); });
}

}  // namespace tenvora_desktop
