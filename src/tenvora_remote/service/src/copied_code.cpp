/*
 * Keeps one clipboard hold and its pairing id under one mutex, dropping the hold once its pairing
 * is replaced, no longer current or expired.
 */
#include "tenvora_remote/service/copied_code.hpp"

#include <utility>

namespace tenvora_remote {

void CopiedPairingCode::hold(std::string pairing_id, std::shared_ptr<fw::ClipboardHold> hold) {
  // Declared outside the locked block, so the old reference is released after the mutex.
  std::shared_ptr<fw::ClipboardHold> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(hold_, std::move(hold));
    pairing_id_ = std::move(pairing_id);
  }
}

void CopiedPairingCode::pairing_now(const std::string& pairing_id) {
  std::shared_ptr<fw::ClipboardHold> ended;
  {
    std::lock_guard lock(mutex_);
    if (!hold_ || pairing_id_ == pairing_id) return;
    ended = std::move(hold_);
    pairing_id_.clear();
  }
}

void CopiedPairingCode::expired(const std::string& pairing_id) {
  std::shared_ptr<fw::ClipboardHold> ended;
  {
    std::lock_guard lock(mutex_);
    // A late expiry of pairing A leaves B's newer code held.
    if (!hold_ || pairing_id_ != pairing_id) return;
    ended = std::move(hold_);
    pairing_id_.clear();
  }
}

}  // namespace tenvora_remote
