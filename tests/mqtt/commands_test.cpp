/*
 * Runs mqtt::isCommandName and mqtt::parseCommand directly on topic names and payloads, with no
 * broker. A parse result holds either a command or an error text, so the tests assert on the
 * command before they look inside it, and print the error when it is absent.
 */
#include "mqtt/commands.h"

#include <gtest/gtest.h>

namespace {

using mqtt::CommandKind;

TEST(MqttCommands, KnownTopicsOnly) {
  for (const char* name : {"set", "day/from/set", "day/on/set", "day/off/set", "night/from/set", "night/on/set",
                           "night/off/set", "clock/set", "refresh"})
    EXPECT_TRUE(mqtt::isCommandName(name)) << name;
  for (const char* name : {"state", "result", "availability", "day/to/set", "clock", "day/on", "set/x"})
    EXPECT_FALSE(mqtt::isCommandName(name)) << name;
}

// Each bare-value topic changes its own field and nothing else.
TEST(MqttCommands, EachTopicChangesItsField) {
  using Slot = std::optional<std::string> service::SettingsChange::*;
  struct Case {
    const char* name;
    const char* payload;
    Slot field;
  };
  using C = service::SettingsChange;
  const Case cases[] = {
      {"day/from/set", "05:45", &C::dayFrom}, {"day/on/set", "19.5", &C::dayOn},
      {"day/off/set", "25", &C::dayOff},      {"night/from/set", "23:00", &C::nightFrom},
      {"night/on/set", "0", &C::nightOn},     {"night/off/set", "99.5", &C::nightOff},
  };
  for (const Case& c : cases) {
    auto parsed = mqtt::parseCommand(c.name, c.payload);
    ASSERT_TRUE(parsed.command) << c.name << ": " << parsed.error;
    EXPECT_EQ(parsed.command->kind, CommandKind::Settings);
    EXPECT_EQ(parsed.command->name, c.name);
    // All six fields are looked at for each row, so a value that lands in a neighbouring field
    // fails as surely as one that is lost. For "day/on/set" with "19.5", dayOn must hold "19.5"
    // and the other five nullopt.
    for (Slot s : {&C::dayFrom, &C::dayOn, &C::dayOff, &C::nightFrom, &C::nightOn, &C::nightOff})
      EXPECT_EQ(parsed.command->change.*s, s == c.field ? std::optional<std::string>(c.payload) : std::nullopt)
          << c.name;
  }
  auto set = mqtt::parseCommand("set", R"({"night": {"off": 21}})");
  ASSERT_TRUE(set.command) << set.error;
  // The JSON number 21 becomes the text "21", the same form a bare-value topic gives.
  EXPECT_EQ(set.command->change.nightOff, "21");
}

TEST(MqttCommands, ButtonsTakeAnyPayloadUpToTheLimit) {
  // The last payload is not valid UTF-8, yet the buttons accept it.
  for (const char* payload : {"", "PRESS", "\xff\xfe"}) {
    EXPECT_EQ(mqtt::parseCommand("clock/set", payload).command->kind, CommandKind::Clock);
    EXPECT_EQ(mqtt::parseCommand("refresh", payload).command->kind, CommandKind::Refresh);
  }
  auto tooLong = mqtt::parseCommand("refresh", std::string(mqtt::kMaxPayload + 1, 'x'));
  EXPECT_FALSE(tooLong.command);
  EXPECT_NE(tooLong.error.find("túl hosszú"), std::string::npos) << tooLong.error;
}

}  // namespace
