/*
 * Constant strings that go into derived ids, such as the label that `scoped_remote_delivery_id`
 * hashes ahead of its parts, each with its length pinned at compile time.
 */
#pragma once

#include <string_view>

namespace tenvora_remote_transport {

// Inputs of ids that are stored in remote.json or shared with the phone: never change them.
inline constexpr std::string_view LOCAL_METADATA_LABEL = "tenvora-remote/local-metadata/v1";
inline constexpr std::string_view STABLE_EVENT_LABEL = "tenvora-remote/stable-event/v1";
inline constexpr std::string_view RESTART_EVENT_KIND = "desktop-restarted";
inline constexpr std::string_view CONSUMED_RESPONSE_LABEL = "tenvora-remote/consumed-response/v1";
inline constexpr std::string_view PROMPT_ID_LABEL = "tenvora-remote/prompt-id/v1";
inline constexpr std::string_view LOCAL_SESSION_LABEL = "tenvora-remote/local-session/v1";
inline constexpr std::string_view DELIVERY_LABEL = "tenvora-remote/delivery/v1";

// An edit that changes a length, such as a dropped slash, stops the build here. One that keeps the
// length, such as "v1" to "v2", compiles and still changes the ids.
static_assert(LOCAL_METADATA_LABEL.size() == 32);
static_assert(STABLE_EVENT_LABEL.size() == 30);
static_assert(RESTART_EVENT_KIND.size() == 17);
static_assert(CONSUMED_RESPONSE_LABEL.size() == 35);
static_assert(PROMPT_ID_LABEL.size() == 27);
static_assert(LOCAL_SESSION_LABEL.size() == 31);
static_assert(DELIVERY_LABEL.size() == 26);

}  // namespace tenvora_remote_transport
