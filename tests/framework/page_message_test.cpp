/*
 * Checks the way from a web page to the native commands: parse_page_message turns JSON text into a
 * command only when its key matches the current document's. Arguments come out as JSON or as
 * decoded bytes, held in one variant. Further tests cover which addresses count as the app's pages
 * and which event names are accepted.
 */
#include <gtest/gtest.h>

#include "framework/navigation.hpp"
#include "page_message.hpp"
#include "plugin_commands.hpp"

namespace {

using fw::detail::parse_page_message;

TEST(PageMessage, ReadsCommandAndArguments) {
  auto command =
      parse_page_message(R"({"key":"k1","cmd":"set_autostart","args":{"enabled":true}})", "k1");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->name, "set_autostart");
  const auto& args = std::get<fw::Json>(command->args);
  EXPECT_TRUE(args.at("enabled").as_bool());
}

TEST(PageMessage, MissingArgumentsAreAnEmptyObject) {
  auto command = parse_page_message(R"({"key":"k1","cmd":"get_app_version"})", "k1");
  ASSERT_TRUE(command);
  EXPECT_TRUE(std::get<fw::Json>(command->args).is_object());
}

TEST(PageMessage, BytePayloadIsDecoded) {
  // AAEC holds the bytes 0, 1 and 2, and /w== holds the single byte 255.
  auto command = parse_page_message(R"({"key":"k1","cmd":"x","bytes":"AAEC/w=="})", "k1");
  ASSERT_TRUE(command);
  const auto& bytes = std::get<fw::BytePayload>(command->args).data;
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 1, 2, 255}));
}

TEST(PageMessage, RefusesMalformedOrForeignMessages) {
  // In order: wrong key, no key, a command that is not text, invalid base64, an array in place of
  // an object, and text that is not JSON.
  const char* cases[] = {
      R"({"key":"other","cmd":"get_app_version"})",  // an embedded frame guessing
      R"({"cmd":"get_app_version"})",
      R"({"key":"k1","cmd":5})",
      R"({"key":"k1","cmd":"x","bytes":"@@@"})",
      R"(["key","k1"])",
      "not json",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_page_message(text, "k1"));
  }
}

TEST(PageMessage, NoDocumentNoMessage) {
  EXPECT_FALSE(parse_page_message(R"({"key":"","cmd":"get_app_version"})", ""));
}

TEST(PageMessage, LocalPagesAreThoseOfTheOwnScheme) {
  struct Case {
    const char* uri;
    bool own;
  };
  // Scheme and host have to match whole, with a slash right after the host. That slash rules out
  // hosts that merely begin with localhost, and localhost used as a user name before an @.
  const Case cases[] = {
      {"tenvora://localhost/index.html", true},
      {"tenvora://localhost/", true},
      {"tenvora://localhost/page-ended.html?x#y", true},
      {"https://localhost/index.html", false},
      {"tenvora://evil.example/index.html", false},
      {"tenvora://localhost", false},
      {"tenvora://localhost.evil.example/", false},
      {"tenvora://localhost@evil.example/", false},
      {"tenvoras://localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fw::is_app_page(c.uri, "tenvora"), c.own) << c.uri;
}

TEST(EventNames, AllowedCharacters) {
  EXPECT_TRUE(fw::detail::valid_event_name("tenvora-remote-state-changed"));
  EXPECT_TRUE(fw::detail::valid_event_name("a/b:c_d"));
  EXPECT_FALSE(fw::detail::valid_event_name(""));
  EXPECT_FALSE(fw::detail::valid_event_name("bad name"));
  EXPECT_FALSE(fw::detail::valid_event_name("x');alert(1);//"));
}

}  // namespace
