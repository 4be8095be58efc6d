/*
 * Binds a link to one route's persisted device, so that its user needs neither the core nor the
 * route id. Reads go to the core's read_device and releases to release_outgoing, both with the
 * route id fixed at construction.
 */
#include "tenvora_remote_transport/link/link_record.hpp"

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/pending_frames.hpp"

namespace tenvora_remote_transport {

namespace {

class CoreLinkRecord final : public LinkRecord {
 public:
  CoreLinkRecord(std::shared_ptr<tenvora_remote::RemoteCore> core, std::string route_id)
      : core_(std::move(core)), route_id_(std::move(route_id)) {}

  // The callback returns nothing, so the lambda's true only gives read_device a value to hand
  // back. An error returned here therefore comes from the core and never from the callback.
  tenvora::Result<void> look(
      const std::function<void(const tenvora_remote::PersistedDevice&)>& look) override {
    // Under the state lock, without a copy of the pending frames.
    auto looked = core_->read_device(route_id_, [&](const tenvora_remote::PersistedDevice& d) {
      look(d);
      return true;
    });
    if (!looked) return std::move(looked).take_error();
    return {};
  }

  tenvora::Result<void> release(std::uint64_t sequence) override {
    return release_outgoing(*core_, route_id_, sequence);
  }

 private:
  std::shared_ptr<tenvora_remote::RemoteCore> core_;
  std::string route_id_;
};

}  // namespace

std::unique_ptr<LinkRecord> core_link_record(std::shared_ptr<tenvora_remote::RemoteCore> core,
                                             std::string route_id) {
  return std::make_unique<CoreLinkRecord>(std::move(core), std::move(route_id));
}

}  // namespace tenvora_remote_transport
