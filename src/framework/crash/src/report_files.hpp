#pragma once

namespace fw::crash::detail {

// A report is `crash-<unix seconds>-<pid>.txt`; the marker holds the name of the newest one
// until the next start has told of it.
inline constexpr const char* kReportPrefix = "crash-";
inline constexpr const char* kReportSuffix = ".txt";
inline constexpr const char* kMarker = "last-crash";

}  // namespace fw::crash::detail
