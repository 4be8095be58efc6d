#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"

namespace tenvora_remote::protocol {

// Ordered HTTP header set; names are stored lower-cased and compared without case.
class HeaderSet {
 public:
  using Entry = std::pair<std::string, std::string>;

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  std::optional<std::string_view> find(std::string_view name) const;

 private:
  friend tenvora::Result<void> insert(HeaderSet& set, std::string_view name,
                                      std::string_view value);
  std::vector<Entry> entries_;
};

// Checks the name (token characters) and value (no control bytes but tab) and puts the pair
// into the set, replacing a value held under the same name.
tenvora::Result<void> insert(HeaderSet& set, std::string_view name, std::string_view value);

// The six headers of a signed relay request, with a fresh timestamp and nonce per call.
tenvora::Result<HeaderSet> signed_auth_headers(std::string_view method, std::string_view path,
                                               std::string_view route_id, std::string_view role,
                                               std::span<const std::uint8_t> body,
                                               std::string_view capability,
                                               const SigningKey& signing_key);

// The text that the signature covers, eight lines.
std::string relay_auth_text(std::string_view method, std::string_view path,
                            std::string_view route_id, std::string_view role,
                            std::string_view timestamp, std::string_view nonce,
                            std::span<const std::uint8_t> body);

}  // namespace tenvora_remote::protocol
