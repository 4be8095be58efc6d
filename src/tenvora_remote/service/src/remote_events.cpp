/*
 * Passes state changes on to the application by emitting their snapshots; the application is held
 * by reference and must outlive the returned object.
 */
#include "tenvora_remote/service/remote_events.hpp"

namespace tenvora_remote {

namespace {

class AppEvents : public RemoteEvents {
 public:
  explicit AppEvents(fw::App& app) : app_(app) {}
  void state_changed(const RemoteStateSnapshot& snapshot) override {
    emit_snapshot(app_, snapshot);
  }

 private:
  fw::App& app_;
};

}  // namespace

std::shared_ptr<RemoteEvents> app_events(fw::App& app) {
  return std::make_shared<AppEvents>(app);
}

}  // namespace tenvora_remote
