#include <pthread.h>

#include <assets/asset_table.hpp>
#include <config/app_config.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <platform/broken_pipes.hpp>

#include "desktop/commands.hpp"
#include "desktop/instance_lock.hpp"
#include "desktop/launch.hpp"
#include "desktop/main_window.hpp"
#include "desktop/startup.hpp"
#include "framework/crash/crash_report.hpp"
#include "framework/web_renderer.hpp"

namespace tenvora_desktop {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<fw::Context> context;
};

// The context is built on a thread of its own with a large stack, and joined.
fw::Context build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "tenvora-context");
        auto* job = static_cast<ContextJob*>(data);
        job->context = tenvora_config::create_generated_context(tenvora_assets::asset_table());
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during creation\n");
    std::exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

LaunchValues prepare_launch() {
  LaunchValues values;
  values.server_port = probe_port();
  values.api_token = make_api_token();
  return values;
}

void run(int argc, char** argv) {
  platform::ignore_broken_pipes();
  fw::prefer_cpu_rendering_without_gpu();
  fw::crash::install(logs_dir());
  LaunchValues values = prepare_launch();
  // The holder of the state folder's lock is the one shell on it, so its agent server starts now,
  // before GTK, the window and the web process, and comes up while they do. A launch that finds
  // the lock held starts none: it hands over to the running shell, or ends, below.
  const auto lock = lock_state_folder(state_dir());
  const bool busy = !lock && lock.error_kind() == tenvora::ErrorKind::Busy;
  if (!busy)
    values.server = start_agent_server(values.server_port, values.api_token, listener_wait());
  fw::AppBuilder builder;
  builder.on_second_instance(on_second_instance)
      .invoke_handler(handle_invoke)
      .setup([values](fw::App& app) { return setup_app(app, values); });
  fw::Context context = build_context_on_thread();
  auto app = builder.build(std::move(context), argc, argv);
  if (!app) {
    std::fprintf(stderr, "error while building the Tenvora desktop app: %s\n", app.error().c_str());
    std::abort();
  }
  // A second launch on this session bus has handed over and ended in build; one without a bus
  // stops here.
  if (busy) {
    std::fprintf(stderr, "[tenvora] %s; this one ends\n", lock.error().c_str());
    std::exit(1);
  }
  if (!lock) std::fprintf(stderr, "[tenvora] %s\n", lock.error().c_str());
  const int status = fw::run_app(**app, on_run_event);
  std::fflush(nullptr);
  std::_Exit(status);
}

int main(int argc, char** argv) {
  run(argc, argv);
}

}  // namespace tenvora_desktop
