#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/persisted_device.hpp"
#include "tenvora_remote_artifact/artifact_format.hpp"
#include "tenvora_remote_artifact/temp_file.hpp"

namespace tenvora_remote::artifact {

// The sealed file, ready to upload; the file is deleted with the value.
struct EncryptedArtifact {
  std::string ciphertext_sha256;
  TempFile file;
  std::uint64_t size = 0;
};

// Plaintext read front to back, one chunk at a time, so no whole copy needs to be in memory.
class PlaintextSource {
 public:
  virtual ~PlaintextSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the next bytes; false when they cannot all be read.
  virtual bool read(std::span<std::uint8_t> out) = 0;
};

// A plaintext already held in memory.
class MemorySource : public PlaintextSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// A plaintext in a file, read from its start.
class FileSource : public PlaintextSource {
 public:
  FileSource(const TempFile& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::span<std::uint8_t> out) override;

 private:
  const TempFile& file_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
};

// Seals the plaintext into a new TVA1 file for the route's phone, made in `folder` (the
// system's temporary directory when empty). The plaintext's length and hash must be those of the
// context; the hash is checked as the plaintext streams through, and a mismatch leaves no file
// behind.
tenvora::Result<EncryptedArtifact> encrypt_artifact(const IdentityMaterial& identity,
                                                    const PersistedDevice& device,
                                                    const ArtifactContext& context,
                                                    PlaintextSource& plaintext,
                                                    const std::filesystem::path& folder = {});

// The same for bytes in memory; their hash is checked before anything is written.
tenvora::Result<EncryptedArtifact> encrypt_artifact(const IdentityMaterial& identity,
                                                    const PersistedDevice& device,
                                                    const ArtifactContext& context,
                                                    std::span<const std::uint8_t> plaintext);

}  // namespace tenvora_remote::artifact
