/*
 * Checks how the tray entries get their words, first with relabel_tray directly and then through
 * the set_tray_locale command. Labels go to entries by position: open, settings, quit. In the
 * fixture the test and the application's state share one TrayMenuItems object, so what a command
 * changes through the state can be read back with labels.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "desktop/commands.hpp"
#include "desktop/tray.hpp"
#include "fake_app.hpp"

namespace {

using namespace tenvora_desktop;

// A menu entry kept in memory. One made with fails set answers a new text with the error gone and
// keeps the text it has, so the starting text old marks an entry that has taken no label.
struct FakeItem : fw::MenuItem {
  explicit FakeItem(std::string id, bool fails = false) : id_(std::move(id)), fails_(fails) {}
  const std::string& id() const override { return id_; }
  tenvora::Result<void> set_text(const std::string& text) override {
    if (fails_) return tenvora::fail("gone");
    text_ = text;
    return {};
  }
  std::string text() const override { return text_; }
  std::string id_, text_ = "old";
  bool fails_;
};

TEST(RelabelTray, RelabelsInOrderAndStopsAtTheFirstFailure) {
  TrayMenuItems items{{std::make_shared<FakeItem>("open"),
                       std::make_shared<FakeItem>("settings", true),
                       std::make_shared<FakeItem>("quit")}};
  // The first entry takes its label, the second fails and the third is not tried. Nothing is
  // rolled back, so after an error the tray may show a mix of new and old words.
  auto result = relabel_tray(items, {"Ouvrir Tenvora", "Paramètres", "Quitter"});
  ASSERT_FALSE(result);
  // The error names the entry that failed and ends with the entry's own error text.
  EXPECT_EQ(result.error(), "could not localize tray Settings item: gone");
  EXPECT_EQ(items.items[0]->text(), "Ouvrir Tenvora");
  EXPECT_EQ(items.items[2]->text(), "old");
}

// The command takes the page's words as they are: the shell matches no locale of its own.
class SetTrayLocaleTest : public ::testing::Test {
 protected:
  SetTrayLocaleTest() {
    items_ = std::make_shared<TrayMenuItems>(
        TrayMenuItems{{std::make_shared<FakeItem>("open"), std::make_shared<FakeItem>("settings"),
                       std::make_shared<FakeItem>("quit")}});
    // The command finds the entries in the application's state, so they must be there before a
    // call. The default labels then replace old, which gives each test the same known start.
    app_.state().manage(items_);
    (void)relabel_tray(*items_, kDefaultTrayLabels);
  }

  // Sends the arguments to set_tray_locale and runs the main context until the reply is there. The
  // pair holds whether the command succeeded, and then its value or its error text.
  std::pair<bool, fw::Json> call(const char* args) {
    auto answer = std::make_shared<test_support::Answer>();
    fw::InvokeCall call{"set_tray_locale", boost::json::parse(args), "main", fw::Reply(answer)};
    EXPECT_TRUE(handle_invoke(app_, call));
    main_.pump_until([&] { return answer->value.has_value(); });
    return *answer->value;
  }

  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& item : items_->items) out.push_back(item->text());
    return out;
  }

  test_support::MainContextOwner main_;
  test_support::FakeApp app_;
  std::shared_ptr<TrayMenuItems> items_;
};

TEST_F(SetTrayLocaleTest, TheEntriesTakeThePagesWords) {
  using Labels = std::vector<std::string>;
  // These are the words of kDefaultTrayLabels, set by the fixture.
  EXPECT_EQ(labels(), (Labels{"Open Tenvora", "Settings", "Quit"}));
  struct Case {
    const char* args;
    Labels shown;
  };
  // The order of the keys does not matter, and neither does the locale's value: the second case
  // sends ja with French words, and the French words are shown.
  const Case cases[] = {
      {R"({"locale":"zh-Hant","open":"開啟泰渥拉","settings":"設定","quit":"結束"})",
       {"開啟泰渥拉", "設定", "結束"}},
      // A locale alone no longer chooses words: only the page's labels do.
      {R"({"open":"Ouvrir Tenvora","settings":"Paramètres","quit":"Quitter","locale":"ja"})",
       {"Ouvrir Tenvora", "Paramètres", "Quitter"}},
  };
  // The entries are not reset between rounds, so the second case also shows that new words replace
  // ones set by an earlier call.
  for (const auto& c : cases) {
    auto [ok, value] = call(c.args);
    EXPECT_TRUE(ok) << c.args;
    EXPECT_TRUE(value.is_null());
    EXPECT_EQ(labels(), c.shown) << c.args;
  }
}

TEST_F(SetTrayLocaleTest, MissingOrMistypedWordsChangeNothing) {
  // The three words are checked before the first entry is touched. In the second case open and
  // settings are valid and only quit is a number, yet the first two entries keep their words too.
  // In the first case all three are missing, and the error names open.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"locale":"fr"})",
       "invalid args `open` for command `set_tray_locale`: command set_tray_locale missing "
       "required key open"},
      {R"({"open":"Ouvrir Tenvora","settings":"Paramètres","quit":7})",
       "invalid args `quit` for command `set_tray_locale`: invalid type: integer `7`, expected a "
       "string"},
  };
  for (const auto& [args, text] : cases) {
    auto [ok, value] = call(args);
    EXPECT_FALSE(ok) << args;
    EXPECT_EQ(value.as_string(), text);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Open Tenvora", "Settings", "Quit"})) << args;
  }
}

}  // namespace
