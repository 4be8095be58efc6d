// The desktop under the soak: the application's remote start-up and transport, exactly as the
// application builds them (register_remote, begin_remote_startup, relay_route_workers with their
// real durations and the artifact publisher under the state folder), in a process without a
// window that the soak kills with SIGKILL and starts again on the same state folder. Only the
// keychain differs: a file, so that the next life finds the identity and capability.
//
//   tenvora_soak_desktop --state-dir=<folder> --keychain=<file> --agent=<ws url> --token=<t>
//                        [--log=<file>]
//
// Prints {"started":<pid>} once the remote service is starting; runs until killed or until its
// standard input ends. --log: standard error (the start-up lines, traces) appended to that file.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <iostream>
#include <string>

#include "desktop/remote_startup.hpp"
#include "desktop/remote_transport.hpp"
#include "soak/headless_app.hpp"
#include "support/command_line.hpp"
#include "support/file_secret_store.hpp"

int main(int argc, char** argv) {
  auto args = transport_e2e::long_options(argc, argv);
  for (const auto* name : {"state-dir", "keychain", "agent", "token"}) {
    if (args[name].empty()) {
      std::cerr << "--" << name << " is required\n";
      return 2;
    }
  }
  // Descriptors the soak's own process left open are not the desktop's to count.
  ::close_range(3, ~0U, 0);
  if (!args["log"].empty()) {
    const int fd = ::open(args["log"].c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    }
  }
  // Where the application keeps its state, and the publisher its scratch files.
  ::setenv("FENNIMOR_STATE_DIR", args["state-dir"].c_str(), 1);
  link_soak::HeadlessApp app;
  tenvora_remote::RemoteServiceOptions options;
  options.secrets = std::make_shared<transport_e2e::FileSecretStore>(args["keychain"]);
  options.spawn_worker = tenvora_desktop::relay_route_workers(app);
  const tenvora_remote::SidecarConfig config{args["agent"], args["token"], "Studio Desktop",
                                             "macos", "0.1.15"};
  auto service = tenvora_desktop::register_remote(
      app, std::filesystem::path(args["state-dir"]) / "remote.json", config, std::move(options));
  (void)tenvora_desktop::begin_remote_startup(app, service);
  std::cout << boost::json::serialize(boost::json::object{{"started", ::getpid()}}) << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  // As the application ends: nothing of the remote is stopped on the way out.
  std::_Exit(0);
}
