#pragma once

#include <memory>
#include <string>

#include <tenvora/result.hpp>

#include "framework/app.hpp"

namespace fw::detail {

// Offers the text on the clipboard while the returned hold lives, with the hint clipboard
// managers read to leave a password out of their history; never stored for after the
// application ends. Main thread.
tenvora::Result<std::shared_ptr<ClipboardHold>> hold_secret_on_clipboard(const std::string& text);

}  // namespace fw::detail
