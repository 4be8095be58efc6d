#pragma once

#include <filesystem>
#include <optional>

namespace fw::crash {

// From here on a fatal signal (SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE) or std::terminate
// writes one report: what ended the process, the thread, and its backtrace with function names
// and lines, to standard error and to a file `crash-<unix seconds>-<pid>.txt` in `folder`, which
// `last_crash_report` finds on the next start. The process then ends as it would have without
// the report (the same signal, so a core file is still written where cores are on). Call it
// early, on the main thread, before other threads start; the calling thread gets an alternate
// signal stack, so an overflow of its stack is reported as well.
void install(const std::filesystem::path& folder);

// Gives the calling thread an alternate signal stack of its own, freed when the thread ends.
void protect_this_thread();

// The report the last run wrote when it crashed, once: the next call answers nothing until
// another crash. Its mangled function names are made readable here, outside the handler that
// could not. Older reports beyond the newest few are removed.
std::optional<std::filesystem::path> last_crash_report(const std::filesystem::path& folder);

}  // namespace fw::crash
