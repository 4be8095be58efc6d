#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tenvora {

// The text of a caught exception: what() of a standard exception, else `fallback`.
inline std::string exception_text(const std::exception_ptr& error,
                                  std::string_view fallback = "unknown error") {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(fallback);
  }
}

}  // namespace tenvora
