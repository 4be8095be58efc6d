#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "desktop/device_name.hpp"

namespace {

using tenvora_desktop::device_name_from;

TEST(DeviceName, TrimsAndDropsControlCharacters) {
  EXPECT_EQ(device_name_from(std::string("  Ada's\u0007 Mac \n"), std::nullopt), "Ada's Mac");
  EXPECT_EQ(device_name_from(std::string("a\u0085b\u007fc"), std::nullopt), "abc");
}

// A name framed by each White_Space character loses it at both ends before controls are
// dropped, so a white-space control (U+0085, U+000B) leaves no space behind.
TEST(DeviceName, TrimsEveryUnicodeWhiteSpaceAtBothEnds) {
  const std::vector<std::pair<const char*, std::string>> white_space = {
      {"U+0009", "\u0009"}, {"U+000A", "\u000a"}, {"U+000B", "\u000b"}, {"U+000C", "\u000c"},
      {"U+000D", "\u000d"}, {"U+0020", "\u0020"}, {"U+0085", "\u0085"}, {"U+00A0", "\u00a0"},
      {"U+1680", "\u1680"}, {"U+2000", "\u2000"}, {"U+2005", "\u2005"}, {"U+200A", "\u200a"},
      {"U+2028", "\u2028"}, {"U+2029", "\u2029"}, {"U+202F", "\u202f"}, {"U+205F", "\u205f"},
      {"U+3000", "\u3000"},
  };
  for (const auto& [name, ws] : white_space) {
    for (const std::string& framed :
         {" Desk " + ws, ws + " Desk ", " Desk " + ws + " ", ws + "Desk" + ws}) {
      EXPECT_EQ(device_name_from(framed, std::nullopt), "Desk") << name;
      EXPECT_EQ(device_name_from(std::nullopt, framed), "Desk") << name << " from HOSTNAME";
    }
    EXPECT_EQ(device_name_from(ws + ws, std::nullopt), "Tenvora Desktop") << name;
  }
}

// Characters outside White_Space stay, even those that look blank; white space inside stays.
TEST(DeviceName, KeepsWhatIsNotWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" Desk\u200b ", "Desk\u200b"},            // zero width space is a format character
      {"\ufeffDesk\ufeff", "\ufeffDesk\ufeff"},  // byte order mark
      {"Desk\u180e", "Desk\u180e"},              // no longer white space since Unicode 6.3
      {" Ada\u00a0Mac\u0085 ", "Ada\u00a0Mac"},
      {"\u0085 Ada \u2003 Mac \u0085", "Ada \u2003 Mac"},
  };
  for (const auto& [host, name] : cases) EXPECT_EQ(device_name_from(host, std::nullopt), name);
}

TEST(DeviceName, CutsAt128BytesBeforeASplitCharacter) {
  EXPECT_EQ(device_name_from(std::string(200, 'x'), std::nullopt), std::string(128, 'x'));
  // 127 ASCII bytes, then a 2-byte character that would end past the limit, then ASCII.
  const std::string name = std::string(127, 'a') + "é" + "b";
  EXPECT_EQ(device_name_from(name, std::nullopt), std::string(127, 'a'));
}

TEST(DeviceName, FallsBackToHostnameOnlyWhenTheQueryFails) {
  EXPECT_EQ(device_name_from(std::nullopt, std::string(" build-host ")), "build-host");
  EXPECT_EQ(device_name_from(std::string(""), std::string("build-host")), "Tenvora Desktop");
  EXPECT_EQ(device_name_from(std::string(" \t"), std::nullopt), "Tenvora Desktop");
  EXPECT_EQ(device_name_from(std::nullopt, std::nullopt), "Tenvora Desktop");
}

}  // namespace
