#pragma once

#include <sys/types.h>

#include <string>

#include "support/fixtures.hpp"

namespace artifact_test {

// The development agent server, started as a child process on 127.0.0.1 with a token and
// stopped with the object. Its log goes to a file, so it never blocks on a full pipe.
class DevAgentServer {
 public:
  explicit DevAgentServer(std::string token);
  ~DevAgentServer();
  DevAgentServer(const DevAgentServer&) = delete;
  DevAgentServer& operator=(const DevAgentServer&) = delete;

  const std::string& http_url() const { return http_url_; }  // http://127.0.0.1:<port>
  std::string ws_url() const { return "ws" + http_url_.substr(4); }
  const std::string& token() const { return token_; }

 private:
  remote_test::TempDir dir_;
  std::string token_;
  pid_t pid_ = -1;
  std::string http_url_;
};

}  // namespace artifact_test
