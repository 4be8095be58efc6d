#pragma once

#include <openssl/crypto.h>

#include <string>
#include <string_view>

namespace tenvora_remote {

// Overwrites a string's whole buffer with zeros and empties it.
inline void wipe_string(std::string& text) {
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// A text holding a secret; its whole buffer is overwritten with zeros when it goes away.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecretText& operator=(SecretText&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      other.wipe();
    }
    return *this;
  }
  ~SecretText() { wipe(); }

  const std::string& str() const { return text_; }
  std::string_view view() const { return text_; }
  // For writers that build the secret in place.
  std::string& buffer() { return text_; }

  void wipe() { wipe_string(text_); }

 private:
  std::string text_;
};

}  // namespace tenvora_remote
