#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <framework/app.hpp>

namespace tenvora_remote {

// The pairing code the user copied, kept on the clipboard only while its pairing is open: it is
// taken off when the pairing ends (confirmed, cancelled, replaced, switched off) or expires,
// unless the user has copied something else since.
class CopiedPairingCode {
 public:
  // The clipboard now holds the code of this pairing; a code copied before is let go.
  void hold(std::string pairing_id, std::shared_ptr<fw::ClipboardHold> hold);
  // The pairing open now (empty: none); the code of any other comes off the clipboard.
  void pairing_now(const std::string& pairing_id);
  // The pairing has expired: its code comes off the clipboard.
  void expired(const std::string& pairing_id);

 private:
  std::mutex mutex_;
  std::string pairing_id_;
  std::shared_ptr<fw::ClipboardHold> hold_;
};

}  // namespace tenvora_remote
