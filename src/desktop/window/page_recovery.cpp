/*
 * Supplies the settings for recovering from an ended web process, and answers each such end by
 * writing one line to stderr and cancelling dictation on the blocking pool.
 */
#include <boost/asio/post.hpp>
#include <cstdio>
#include <vyx_stt/dictation.hpp>

#include <tenvora/test_switch.hpp>

#include "desktop/main_window.hpp"

namespace tenvora_desktop {

namespace {

// Indexed by the numeric value of end.reason, so the order must match that enumeration, and a new
// reason needs its own entry or the lookup reads past the array. kActions depends on end.action in
// the same way.
constexpr const char* kReasons[] = {
    /* Crashed */ "crashed",
    /* MemoryLimit */ "ended at its memory limit",
};
constexpr const char* kActions[] = {
    /* Reload */ "loading the page again",
    /* ErrorPage */ "it ended too often: showing the error page",
    /* Nothing */ "the error page ended too: the window stays empty",
};

}  // namespace

fw::PageRecovery page_recovery() {
  fw::PageRecovery recovery{.error_page = kPageEndedPage};
  // Without a value from the switch, the period keeps the default of fw::PageRecovery.
  if (auto period = tenvora::test_switch_ms("TENVORA_TEST_PAGE_RESTART_PERIOD_MS"))
    recovery.period = *period;
  return recovery;
}

std::string page_end_line(const fw::PageEnd& end) {
  return std::string("[tenvora] the window's web process ") +
         kReasons[static_cast<int>(end.reason)] + "; " + kActions[static_cast<int>(end.action)];
}

void on_page_ended(fw::App& app, const fw::PageEnd& end) {
  std::fprintf(stderr, "%s\n", page_end_line(end).c_str());
  std::fflush(stderr);
  // Cancelling waits for the capture worker a moment: not on the window's thread.
  if (auto dictation = app.state().get<vyx_stt::Dictation>())
    boost::asio::post(app.runtime().blocking_executor(), [dictation] { dictation->cancel(); });
}

}  // namespace tenvora_desktop
