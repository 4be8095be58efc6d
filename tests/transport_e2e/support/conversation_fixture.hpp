#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstddef>
#include <string>

#include "support/conversation_events.hpp"
#include "support/e2e_host.hpp"

namespace transport_e2e {

// The phone on one session of its own opening and following the desktop's conversations, with
// the development agent server's control at hand.
class ConversationFixture : public ::testing::Test {
 protected:
  static constexpr const char* kSession = "open-session";

  explicit ConversationFixture(const E2eHost::Adjust& adjust) : host(adjust) {}

  void SetUp() override;

  void seed(const boost::json::object& body);
  void seed_conversation(const std::string& id, std::size_t count, const std::string& prefix);
  void open(const std::string& request_id, const std::string& conversation_id,
            const std::string& cursor = "");
  void send(const std::string& type, boost::json::object payload);
  // The payload of the first matching event at or after line `from` (null when none came).
  boost::json::value wait(const std::string& type, const std::string& id, std::size_t from = 0);
  void seed_prompt(const std::string& id, const std::string& conversation, const std::string& kind);
  // The desktop's user answers the approval on the desktop.
  void resolve_on_desktop(const std::string& id, const std::string& conversation);
  // The inbox item once it is no longer pending (null if it stays pending).
  boost::json::value wait_resolved(const std::string& id, int polls = 200);
  std::size_t count(const std::string& type, const std::string& id);
  // How many requests for exactly `path` the agent server received since its record was cleared.
  std::size_t requests_to(const std::string& path);

  E2eHost host;
};

}  // namespace transport_e2e
