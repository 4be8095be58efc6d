/*
 * Computes a SHA-256 over data arriving in pieces, keeping any failure until the end so that
 * callers need to check only the final result.
 */
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <span>

#include "tenvora_remote_artifact/artifact_format.hpp"

namespace tenvora_remote::artifact {

struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// A SHA-256 fed piece by piece.
class RunningHash {
 public:
  RunningHash() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  }
  // After one failure further pieces are ignored, which also keeps a null context from being used.
  void add(std::span<const std::uint8_t> bytes) {
    ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) == 1;
  }
  // Call once, last: finalising ends the context's use for more data.
  std::optional<Digest> finish() {
    Digest out{};
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), out.data(), &length) != 1 || length != 32)
      return std::nullopt;
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx_;
  bool ok_ = false;
};

}  // namespace tenvora_remote::artifact
