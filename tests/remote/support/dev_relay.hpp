#pragma once

#include <sys/types.h>

#include <boost/json/value.hpp>
#include <memory>
#include <string>

#include "support/test_app.hpp"
#include "tenvora_remote/relay_client/relay_client.hpp"

namespace remote_test {

// The development relay, started as a child process on 127.0.0.1 and stopped with the object.
// Trusting its test CA is process-wide: SSL_CERT_FILE is set before the first TLS client.
class DevRelay {
 public:
  DevRelay();
  ~DevRelay();
  DevRelay(const DevRelay&) = delete;
  DevRelay& operator=(const DevRelay&) = delete;

  const std::string& origin() const { return origin_; }

  // A control call; the reply's JSON.
  boost::json::value control(TestApp& app, const std::string& method, const std::string& path,
                             const std::string& body = "");
  void reset(TestApp& app) { control(app, "POST", "/__control/reset"); }
  // Replaces the active fault switches; a switch the relay does not know fails the call.
  void faults(TestApp& app, const std::string& json);
  // Sets durations of the running relay, e.g. {"pairing_ttl_ms": 0}.
  void config(TestApp& app, const std::string& json) {
    control(app, "POST", "/__control/config", json);
  }

 private:
  pid_t pid_ = -1;
  std::string origin_;
  std::shared_ptr<tenvora_remote::RelayClient> http_;
};

// Points OpenSSL's default store at the development relay's test CA.
void trust_dev_relay_ca();

}  // namespace remote_test
