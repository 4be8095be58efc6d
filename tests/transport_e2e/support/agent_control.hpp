#pragma once

#include <boost/json/value.hpp>
#include <string>

namespace transport_e2e {

// The development agent server's control API (and its record), by plain blocking HTTP: the test
// thread scripts a turn and reads what the server received.
class AgentControl {
 public:
  AgentControl(std::string http_url, std::string token);

  boost::json::value call(const std::string& method, const std::string& path,
                          const std::string& body = "") const;
  void reset() const { call("POST", "/__control/reset"); }
  // Queues the steps of the next turn, e.g. R"({"steps":[{"say":"hi"}]})".
  void script(const std::string& json) const;
  void faults(const std::string& json) const;
  // Socket messages the server received, in order (their parsed JSON), optionally of one type.
  std::vector<boost::json::value> socket_messages(const std::string& type = "") const;
  // Paths of the session sockets opened so far.
  std::vector<std::string> socket_opens() const;

 private:
  std::string host_;
  std::string port_;
  std::string token_;
};

}  // namespace transport_e2e
