/*
 * Runs the desktop host as a child process that can be killed and started again, and reads a
 * process's memory, threads and open descriptors from /proc. The lives share one set-up, so each
 * start finds the files the last one left.
 */
#include "soak/soak_desktop.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace link_soak {

namespace {

// Start-up, not a duration under test.
constexpr auto kStartLimit = std::chrono::seconds(30);

// The newline in the search ties the name to the start of a line. stod skips the blanks after the
// colon and stops at the unit; a field that is absent reads as 0.
double status_field(const std::string& text, const std::string& name) {
  const auto at = text.find("\n" + name + ":");
  if (at == std::string::npos) return 0;
  return std::stod(text.substr(at + name.size() + 2));
}

}  // namespace

std::optional<ProcessUsage> process_usage(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc / "status");
  if (!status) return std::nullopt;
  // The added newline lets the first line match as well.
  const std::string text = "\n" + std::string(std::istreambuf_iterator<char>(status), {});
  ProcessUsage usage;
  try {
    usage.rss_kib = status_field(text, "VmRSS");
    usage.threads = status_field(text, "Threads");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it(proc / "fd", ec), end; !ec && it != end;
       it.increment(ec))
    usage.descriptors += 1;
  // A process that goes away during the reading gives nothing rather than a partial count.
  if (ec) return std::nullopt;
  return usage;
}

void SoakDesktop::start(double now_ms) {
  process_ = std::make_unique<transport_e2e::LineProcess>(std::vector<std::string>{
      setup_.program.string(), "--state-dir=" + setup_.state_dir.string(),
      "--keychain=" + setup_.keychain.string(), "--agent=" + setup_.agent_ws_url,
      "--token=" + setup_.agent_token, "--log=" + setup_.log.string()});
  const auto started = process_->wait_for(
      [](const boost::json::value& line) { return transport_e2e::has(line, "started"); }, 0,
      kStartLimit);
  // Thrown before the life is counted, so lives() holds only starts that were confirmed.
  if (started.is_null())
    throw std::runtime_error("the desktop did not start:\n" + process_->transcript());
  ++lives_;
  started_ms_ = now_ms;
}

void SoakDesktop::kill() {
  if (!process_) return;
  process_->kill();
  process_.reset();
}

}  // namespace link_soak
