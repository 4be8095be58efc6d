#pragma once

#include <string>
#include <string_view>

#include <tenvora/result.hpp>

namespace fw::updater {

// A release's signature names what it stands for in its trusted comment, as minisign's
// tab-separated "key:value" fields: "version:0.2.0<TAB>platform:linux-x86_64", other fields
// allowed. The signature alone says only that the key signed the bytes at some time; without
// the name an older signed archive could be served under a newer version.
std::string release_comment(std::string_view version, std::string_view platform);

// Whether the comment names exactly this version and platform, once each.
tenvora::Result<void> check_release_comment(std::string_view trusted_comment,
                                            std::string_view version, std::string_view platform);

}  // namespace fw::updater
