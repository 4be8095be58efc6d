#include <gtest/gtest.h>

#include "desktop/device_name.hpp"

namespace {

using tenvora_desktop::device_name_from;

TEST(DeviceName, TrimsAndDropsControlCharacters) {
  EXPECT_EQ(device_name_from(std::string("  Ada's\u0007 Mac \n"), std::nullopt), "Ada's Mac");
  EXPECT_EQ(device_name_from(std::string("a\u0085b\u007fc"), std::nullopt), "abc");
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
