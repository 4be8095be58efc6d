/*
 * Pins down the main window's rules without opening a window: where a page may navigate, how
 * outside links reach the system opener, how often an ended page is loaded again and what is
 * logged about it. The rules come from outside_links and page_recovery, and decide_navigation
 * combines the first with the app's own scheme. Two tests steer the code through environment
 * variables, PATH and the restart period switch, which EnvOverride puts back when its scope ends.
 */
#include <gtest/gtest.h>

#include <framework/navigation.hpp>

#include "desktop/main_window.hpp"
#include "process_watch.hpp"

namespace {

using namespace tenvora_desktop;
using namespace std::chrono_literals;
using fw::Navigation;
using test_support::EnvOverride;

TEST(MainWindow, TheMainFrameStaysOnTheAppsPagesAndLinksLeaveThroughTheOpenersChecks) {
  struct Case {
    const char* uri;
    Navigation where;
  };
  const Case cases[] = {
      {"tenvora://localhost/index.html", Navigation::Stay},
      {"tenvora://localhost/page-ended.html", Navigation::Stay},
      {"tenvora://localhost/?session=s1#top", Navigation::Stay},
      {"https://example.com/docs", Navigation::OpenOutside},
      {"HTTPS://Example.com/a b", Navigation::OpenOutside},
      {"mailto:someone@example.com", Navigation::OpenOutside},
      {"http://example.com/", Navigation::Ignore},
      {"http://127.0.0.1:8765/v1/health", Navigation::Ignore},
      {"mailto:", Navigation::Ignore},
      {"https://", Navigation::Ignore},
      {"data:text/html,<p>hi</p>", Navigation::Ignore},
      {"about:blank", Navigation::Ignore},
      {"javascript:alert(1)", Navigation::Ignore},
      {"file:///etc/passwd", Navigation::Ignore},
      {"blob:tenvora://localhost/1234", Navigation::Ignore},
      {"tenvora://elsewhere/index.html", Navigation::Ignore},
      {"tenvora://localhost.example.com/", Navigation::Ignore},
      {"", Navigation::Ignore},
  };
  const fw::OutsideLinks outside = outside_links();
  for (const auto& c : cases)
    EXPECT_EQ(fw::decide_navigation(c.uri, "tenvora", outside), c.where) << c.uri;
}

// The window's links reach the opener as open_external_url hands them over: an https link
// written again from what was parsed, a mailto link rebuilt from what was checked.
TEST(MainWindow, OutsideLinksReachTheOpenerAsTheCommandHandsThemOver) {
  test_support::TempDir dir;
  const auto opened = dir.path / "opened";
  test_support::write_script(dir.path / "xdg-open",
                             "printf '%s\\n' \"$@\" >> '" + opened.string() + "'\n");
  // The test's folder comes first in PATH, so its xdg-open is found before one installed on the
  // system.
  EnvOverride path("PATH", dir.path.string() + ":/usr/bin:/bin");
  // The first link gets a lower-case scheme and host, and its space becomes %20. The second loses
  // its attach field and keeps the subject.
  const std::pair<const char*, const char*> cases[] = {
      {"HTTPS://Example.com/a b", "https://example.com/a%20b"},
      {"mailto:a@b.example?attach=%2Fetc%2Fpasswd&subject=Hi", "mailto:a@b.example?subject=Hi"},
  };
  const fw::OutsideLinks outside = outside_links();
  std::vector<std::string> expected;
  for (const auto& [uri, handed] : cases) {
    outside.open(uri);
    expected.push_back(handed);
    // The opener is a process of its own and may write its line after open has returned. Waiting
    // for that line before sending the next link also keeps the recorded order equal to the order
    // of the cases.
    ASSERT_TRUE(test_support::eventually([&] {
      return test_support::lines_of(opened).size() >= expected.size();
    })) << uri;
  }
  EXPECT_EQ(test_support::lines_of(opened), expected);
}

TEST(MainWindow, PageRestartsAreThreeInAMinuteThenTheErrorPage) {
  // The 60 s expected below is the period without TENVORA_TEST_PAGE_RESTART_PERIOD_MS, which
  // page_recovery also reads.
  const fw::PageRecovery recovery = page_recovery();
  EXPECT_EQ(recovery.error_page, "page-ended.html");
  EXPECT_EQ(recovery.restarts, 3);
  EXPECT_EQ(recovery.period, 60s);
  EXPECT_EQ(recovery.pause, 1s);
}

TEST(MainWindow, TestBuildsTakeTheRestartPeriodFromTheirSwitch) {
  struct Case {
    const char* value;
    std::chrono::milliseconds period;
  };
  // The switch takes a whole number of milliseconds: 1500 gives 1.5 s, and 0 is a valid period. A
  // negative number, a word or a number with a unit such as 5s is not taken, and the period stays
  // at 60 s.
  const Case cases[] = {
      {"600000", 600s}, {"0", 0ms}, {"1500", 1500ms}, {"-5", 60s}, {"ten", 60s}, {"5s", 60s},
  };
  for (const auto& c : cases) {
    // The override lives for one round of the loop, and page_recovery is called anew in each round
    // because it reads the variable when called.
    EnvOverride period("TENVORA_TEST_PAGE_RESTART_PERIOD_MS", c.value);
    EXPECT_EQ(page_recovery().period, c.period) << c.value;
  }
}

TEST(MainWindow, OneLineSaysWhyThePageEndedAndWhatTheWindowDoes) {
  struct Case {
    fw::PageEnd end;
    const char* line;
  };
  // The line joins two independent halves: the reason chooses the text up to the semicolon, the
  // action the text after it. Nothing is the action once the error page itself has ended, so the
  // line then says that the window stays empty.
  const Case cases[] = {
      {{fw::PageEndReason::Crashed, fw::PageEndAction::Reload},
       "[tenvora] the window's web process crashed; loading the page again"},
      {{fw::PageEndReason::MemoryLimit, fw::PageEndAction::Reload},
       "[tenvora] the window's web process ended at its memory limit; loading the page again"},
      {{fw::PageEndReason::Crashed, fw::PageEndAction::ErrorPage},
       "[tenvora] the window's web process crashed; it ended too often: showing the error page"},
      {{fw::PageEndReason::MemoryLimit, fw::PageEndAction::Nothing},
       "[tenvora] the window's web process ended at its memory limit; the error page ended too: "
       "the window stays empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_end_line(c.end), c.line);
}

}  // namespace
