#include <gtest/gtest.h>

#include "desktop/tray.hpp"

namespace {

TEST(TrayLabels, ChoosesTheSetByNormalizedLocale) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh_TW", "開啟泰渥拉"},
      {"ZH", "打开泰沃拉"},
      {"zh-Hans-CN", "打开泰沃拉"},
      {"  fr-CA ", "Ouvrir Tenvora"},
      {"in", "Buka Tenvora"},
      {"id-ID", "Buka Tenvora"},
      {"jav", "Open Tenvora"},
      {"zh-xx", "Open Tenvora"},
      {"", "Open Tenvora"},
      {"ja", "Tenvora を開く"},
      {"ko-KR", "Tenvora 열기"},
      {"pt_BR", "Abrir o Tenvora"},
      {"es", "Abrir Tenvora"},
      {"hi", "Tenvora खोलें"},
      {"zh-hk", "開啟泰渥拉"},
      {"zh-SG", "打开泰沃拉"},
      {"\u3000ko\u3000", "Tenvora 열기"},
      {"frx", "Open Tenvora"},
  };
  for (const auto& [locale, open] : cases)
    EXPECT_EQ(tenvora_desktop::tray_labels(locale).open, open) << locale;
}

TEST(TrayLabels, WholeSetsComeTogether) {
  const auto zh_tw = tenvora_desktop::tray_labels("zh_TW");
  EXPECT_EQ(zh_tw.settings, "設定");
  EXPECT_EQ(zh_tw.quit, "結束");
  const auto en = tenvora_desktop::tray_labels("de");
  EXPECT_EQ(en.settings, "Settings");
  EXPECT_EQ(en.quit, "Quit");
}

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

TEST(SetTrayLocale, RelabelsInOrderAndStopsAtTheFirstFailure) {
  tenvora_desktop::TrayMenuItems items{{std::make_shared<FakeItem>("open"),
                                        std::make_shared<FakeItem>("settings", true),
                                        std::make_shared<FakeItem>("quit")}};
  auto result = tenvora_desktop::set_tray_locale(items, "fr");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "could not localize tray Settings item: gone");
  EXPECT_EQ(items.items[0]->text(), "Ouvrir Tenvora");
  EXPECT_EQ(items.items[2]->text(), "old");
}

}  // namespace
