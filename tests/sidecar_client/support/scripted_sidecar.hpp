#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/servers.hpp"
#include "tenvora_sidecar_client/sidecar_config.hpp"

namespace sidecar_client_test {

// The largest answer the agent server's client reads.
inline constexpr std::size_t kLimit = 524'288;
inline const std::string kToken(64, 'c');

// An HTTP/1.1 answer with a declared length; one that sends its body in chunks.
std::string reply(std::string_view status, std::string_view body);
std::string chunked_reply(std::string_view body);

// A JSON text of exactly `size` bytes.
std::string json_of_size(std::size_t size);

// An agent server played by the test: each request's head and body are kept, and the answer is
// whatever bytes `answer` gives for it; none means the server says nothing until the client goes.
class ScriptedSidecar {
 public:
  using Answer = std::function<std::optional<std::string>(const std::string& head)>;

  explicit ScriptedSidecar(Answer answer, bool tls = false);

  tenvora_sidecar_client::SidecarConfig config(std::string token = kToken) const;
  std::vector<std::string> requests() const;

 private:
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  net_test::LoopbackServer server_;
  bool tls_;
};

// The same bytes for every request.
ScriptedSidecar::Answer always(std::string bytes);

}  // namespace sidecar_client_test
