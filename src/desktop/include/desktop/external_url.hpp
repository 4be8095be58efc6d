#pragma once

#include <string>
#include <string_view>

#include <tenvora/result.hpp>

namespace tenvora_desktop {

// Whether the page may hand this link to the system: an https link with a host or a mailto
// link with an address; otherwise one of the two refusal texts. The answer is what the opener
// receives: an https link as parsed and written again (scheme and host in lower case, every byte
// outside the URL grammar percent-encoded, tabs and line breaks dropped); a mailto link rebuilt
// from what was checked (its addresses and its to, cc, bcc, subject and body fields, encoded
// again), nothing else.
tenvora::Result<std::string> check_external_url(std::string_view text);

}  // namespace tenvora_desktop
