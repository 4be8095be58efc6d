#pragma once

#include "support/test_app.hpp"

namespace link_soak {

// The application as the remote service sees it, without a window: the runtime sized as the
// application's own, and page events dropped (no page listens, and keeping them would grow).
class HeadlessApp : public remote_test::TestApp {
 public:
  HeadlessApp() : TestApp(0, 4) {}
  void emit(const std::string&, fw::Json) override {}
};

}  // namespace link_soak
