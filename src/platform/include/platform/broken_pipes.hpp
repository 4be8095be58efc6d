#pragma once

namespace platform {

// The shell's own disposition, set before any thread starts: a write to a pipe or socket whose
// reader is gone fails with EPIPE instead of ending the process. Children start with the default
// action again (spawn).
void ignore_broken_pipes();

}  // namespace platform
