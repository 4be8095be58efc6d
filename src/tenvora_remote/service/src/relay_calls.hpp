#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/relay_client/relay_client.hpp"

namespace tenvora_remote {

struct RelayReply {
  std::uint16_t status = 0;
  boost::json::value value;
  std::optional<std::string> code;  // error.code when it is a well-formed code
};

// An unsigned pairing request: the reply of any status, or the request's failure text.
boost::asio::awaitable<tenvora::Result<RelayReply>> relay_post_allow_error(RelayClient& http,
                                                                           std::string path,
                                                                           std::string body);

// As above, with any status outside 200 to 299 turned into "Relay request failed (<code>)".
boost::asio::awaitable<tenvora::Result<boost::json::value>> relay_post(RelayClient& http,
                                                                       std::string path,
                                                                       std::string body);

// The error code of a reply, or "unknown_error".
std::string code_or_unknown(const RelayReply& reply);

// A JSON integer written without fraction or exponent that fits 64 bits unsigned.
std::optional<std::uint64_t> reply_integer(const boost::json::value* value);

}  // namespace tenvora_remote
