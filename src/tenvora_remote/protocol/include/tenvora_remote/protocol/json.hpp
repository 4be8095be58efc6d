#pragma once

#include <span>
#include <string_view>

#include <boost/json/object.hpp>

#include "framework/json/strict_json.hpp"
#include "tenvora/result.hpp"

// The remote's JSON: the application's strict reader and compact writer, and the relay frame's
// exact key set.
namespace tenvora_remote::protocol {

using fw::strict_json::append_json_string;
using fw::strict_json::as_unsigned;
using fw::strict_json::boolean;
using fw::strict_json::CompactObject;
using fw::strict_json::is_unsigned_integer;
using fw::strict_json::kMaxJsonDepth;
using fw::strict_json::number;
using fw::strict_json::parse_json;
using fw::strict_json::parse_json_counting_top_members;
using fw::strict_json::parse_json_without_repeats;
using fw::strict_json::ParsedJson;
using fw::strict_json::string;

// "unexpected Relay frame fields" unless the object's key set equals the list.
tenvora::Result<void> exact(const boost::json::object& object,
                            std::span<const std::string_view> keys);

}  // namespace tenvora_remote::protocol
