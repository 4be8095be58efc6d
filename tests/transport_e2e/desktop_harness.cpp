// The desktop's remote service with its real route workers, in a process of its own, so a test
// can kill it (SIGKILL) and start it again on the same remote.json and keychain file.
//
//   transport_e2e_desktop --state=<remote.json> --keychain=<file> --relay=<origin> --route=<id>
//                         [--hold=<content>] [--heartbeat-ms=N] [--agent=<ws url> --token=<t>]
//
// With --agent, the phone's events go to the application's own router on that agent server
// (tasks, conversations) instead of the printing one.
// Prints one JSON line for each thing a test waits for: {"ready":true} once the worker is
// started, {"routed":content} for each "task.create" its router handled, {"holding":content}
// when the router starts on the held content (it then never finishes), {"queued":text} /
// {"error":text} for each request. Takes one request per stdin line: {"queue":text} queues a
// "message.delta" with that text for the phone; with "reply":true, a "conversation.list.failed"
// whose request id is the text instead (a reply, which may take the window's last places). Ends
// at the end of stdin.
#include <boost/json.hpp>
#include <iostream>
#include <mutex>
#include <string>

#include "support/command_line.hpp"
#include "support/file_secret_store.hpp"
#include "support/phone_tasks.hpp"
#include "support/test_app.hpp"
#include "tenvora_remote/service/remote_service.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/relay_connector.hpp"
#include "tenvora_remote_transport/link/relay_link.hpp"
#include "tenvora_remote_transport/link/route_worker.hpp"

namespace {

namespace json = boost::json;
using namespace tenvora_remote;
using tenvora_remote_transport::RouteContext;

std::mutex print_mutex;

void print(const json::object& line) {
  std::lock_guard lock(print_mutex);
  std::cout << json::serialize(line) << std::endl;
}

tenvora_remote_transport::Router printing_router(std::string hold,
                                                 std::shared_ptr<fw::Clock> clock) {
  return [hold = std::move(hold), clock](
             RouteContext&,
             const protocol::RemoteEvent& event) -> boost::asio::awaitable<tenvora::Result<void>> {
    const auto* create = std::get_if<protocol::TaskCreate>(&event.payload.value);
    if (create == nullptr)
      co_return tenvora::fail(tenvora::ErrorKind::Refused, "not a numbered phone event");
    if (!hold.empty() && create->content == hold) {
      print(json::object{{"holding", create->content}});
      // Under way until the process is killed.
      for (;;) {
        auto waiting = clock->sleep_for(std::chrono::hours(1));
        co_await std::move(waiting);
      }
    }
    print(json::object{{"routed", create->content}});
    co_return tenvora::Result<void>();
  };
}

}  // namespace

int main(int argc, char** argv) {
  auto args = transport_e2e::long_options(argc, argv);
  for (const auto* name : {"state", "keychain", "relay", "route"}) {
    if (args[name].empty()) {
      std::cerr << "--" << name << " is required\n";
      return 2;
    }
  }
  remote_test::TestApp app;
  auto transport = std::make_shared<tenvora_remote_transport::TransportOptions>();
  transport->blocking = app.runtime().blocking_executor();
  transport->connector = tenvora_remote_transport::network_relay_connector(transport->blocking);
  if (!args["heartbeat-ms"].empty())
    transport->timing.heartbeat = std::chrono::milliseconds(std::stoi(args["heartbeat-ms"]));
  transport->timing.pause_unit = std::chrono::milliseconds(10);
  transport->timing.reliable_retry = std::chrono::milliseconds(10);
  const bool application = !args["agent"].empty();
  if (application)
    (void)transport_e2e::with_phone_tasks(*transport);
  else
    transport->router = printing_router(args["hold"], transport->timing.clock);

  RemoteServiceOptions options;
  options.relay_origin = args["relay"];
  options.secrets = std::make_shared<transport_e2e::FileSecretStore>(args["keychain"]);
  options.spawn_worker = tenvora_remote_transport::route_worker_spawner(transport);
  app.link(options);
  const SidecarConfig config{
      application ? args["agent"] : "ws://127.0.0.1:9/ws",
      application ? args["token"]
                  : "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      "Studio Desktop", "macos", "0.1.15"};
  auto created = RemoteService::create(args["state"], config, options);
  if (!created) {
    print(json::object{{"error", created.error()}});
    return 1;
  }
  auto service = *created;
  if (auto started = service->reconcile_transport(app); !started) {
    print(json::object{{"error", started.error()}});
    return 1;
  }
  print(json::object{{"ready", true}});

  const std::string route = args["route"];
  const auto wake = tenvora_remote_transport::RouteWake::of_route(transport->wakes, route);
  for (std::string line; std::getline(std::cin, line);) {
    boost::system::error_code ec;
    const auto request = json::parse(line, ec);
    const auto* text =
        ec || !request.is_object() ? nullptr : request.as_object().if_contains("queue");
    if (text == nullptr || !text->is_string()) {
      print(json::object{{"error", "unknown request: " + line}});
      continue;
    }
    const auto* reply = request.as_object().if_contains("reply");
    const std::string content(text->as_string());
    protocol::EventPayload payload = protocol::MessageDelta{"T", "S", content};
    if (reply != nullptr && reply->is_bool() && reply->as_bool())
      payload = protocol::ConversationListFailed{content, "conversation_list_unavailable"};
    const std::string session = "s1";
    auto sending = tenvora_remote_transport::send_event(*service->core(), route, session,
                                                        std::move(payload), wake);
    auto queued = app.run(std::move(sending));
    if (queued)
      print(json::object{{"queued", text->as_string()}});
    else
      print(json::object{{"error", queued.error()}});
  }
  service->stop_worker(route);
  remote_test::eventually([&] { return service->worker_count() == 0; });
  return 0;
}
