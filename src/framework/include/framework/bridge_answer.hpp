#pragma once

#include <string>

#include "framework/invoke.hpp"

namespace fw {

// Writes each answer as the text the page's bridge reads: {"ok":true,"value":…}, or
// {"ok":false,"error":{"kind":…,"message":…}} with the kind's name and the error's text.
class BridgeAnswerSink : public Reply::Sink {
 public:
  void deliver(bool ok, Json value) final;
  void deliver_error(const tenvora::Error& error) final;

 protected:
  virtual void send(const std::string& text) = 0;
};

}  // namespace fw
