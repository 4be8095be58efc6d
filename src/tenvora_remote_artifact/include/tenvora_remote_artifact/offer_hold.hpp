#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace tenvora_remote::artifact {

// A published file's offer, held until its "artifact.created" is queued for the phone. Once the
// last copy of an unqueued hold is dropped, the offer is forgotten, so the next publication offers
// the file again rather than skipping it for the offer's hour.
class OfferHold {
 public:
  OfferHold() = default;
  explicit OfferHold(std::function<void()> forget)
      : pending_(std::make_shared<Pending>(std::move(forget))) {}
  // The announcement is queued: the offer stands.
  void queued() {
    if (pending_) pending_->forget = nullptr;
  }

 private:
  struct Pending {
    explicit Pending(std::function<void()> f) : forget(std::move(f)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
      if (forget) forget();
    }
    std::function<void()> forget;
  };
  std::shared_ptr<Pending> pending_;
};

}  // namespace tenvora_remote::artifact
