// Commands from outside (the MQTT bridge's): checked with the zone editor's rules
// before anything is sent, run between the polls, each answered once.
#include <cstring>
#include <future>

#include "service_fixture.h"

namespace servicetest {
namespace {

using service::CommandResult;
using service::DeviceCommand;

// Runs a command and waits (generously bounded) for its answer.
CommandResult run(service::Service& s, const std::string& id, DeviceCommand c) {
  auto answer = std::make_shared<std::promise<CommandResult>>();
  std::future<CommandResult> got = answer->get_future();
  EXPECT_TRUE(s.submit(id, std::move(c), [answer](const CommandResult& r) { answer->set_value(r); }));
  if (got.wait_for(std::chrono::seconds(90)) != std::future_status::ready) return {false, "no answer", {}};
  return got.get();
}

DeviceCommand change(service::SettingsChange c) { return {DeviceCommand::Kind::SetSettings, std::move(c)}; }

int uploads(const std::string& simLog) {
  int n = 0;
  for (size_t at = simLog.find("rx 0C"); at != std::string::npos; at = simLog.find("rx 0C", at + 1)) ++n;
  return n;
}

TEST_F(ServiceTest, CommandsAreCheckedRunAndAnswered) {
  startSimulator("dev");
  startSimulator("mute", {"--fault", "silent"});
  startService(device("dev", link("dev"), "poll_seconds = 60\nclock = \"off\"\n") +
               device("mute", link("mute"), "poll_seconds = 60\nclock = \"off\"\n"));
  ASSERT_TRUE(recorder_.waitForStatus("dev", service::DeviceStatus::Ok));

  // Refused by the editor's rules: nothing reaches the device.
  struct Refused {
    service::SettingsChange change;
    std::string error;
  } refused[] = {
      {{.dayOn = "23.0", .dayOff = "22.0"}, "nappali zóna: Az alsó határ feljebb van mint a felső határ)"},
      {{.nightFrom = "25:00"}, "éjjeli zóna: Hibás az óra beállítás ( 0 - 23 )"},
      {{.dayOff = "99.6"}, "nappali zóna: Túl magas hőmérséklet. (max. 99.5C°)"},
  };
  for (const Refused& r : refused) {
    CommandResult got = run(*service_, "dev", change(r.change));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, r.error);
  }
  EXPECT_EQ(uploads(sim("dev").log()), 0) << sim("dev").log();

  // A good one is uploaded and read back; the answer carries what the device holds.
  CommandResult got = run(*service_, "dev", change({.dayOn = "20.5", .nightFrom = "21:30"}));
  ASSERT_TRUE(got.ok) << got.error;
  ASSERT_TRUE(got.settings);
  const sets wanted = {0x06, 0x30, 0x21, 0x30, 0x51, 0x56, 0x4A, 0x4E};
  EXPECT_EQ(std::memcmp(&*got.settings, &wanted, sizeof wanted), 0);
  EXPECT_EQ(uploads(sim("dev").log()), 1);
  ASSERT_TRUE(service_->snapshot("dev")->lastChange);
  EXPECT_EQ(service_->snapshot("dev")->lastChange->kind, service::DeviceChange::Kind::SettingsUploaded);

  // Read now; set the clock now (at the next minute boundary).
  got = run(*service_, "dev", {DeviceCommand::Kind::ReadNow, {}});
  EXPECT_TRUE(got.ok) << got.error;
  got = run(*service_, "dev", {DeviceCommand::Kind::SetClock, {}});
  EXPECT_TRUE(got.ok) << got.error;
  EXPECT_EQ(service_->snapshot("dev")->lastChange->kind, service::DeviceChange::Kind::ClockSet);

  // A device that does not answer fails at once instead of queueing.
  got = run(*service_, "mute", {DeviceCommand::Kind::ReadNow, {}});
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, "a mikrogép nem elérhető: silent (nem válaszol)");
  got = run(*service_, "mute", change({.dayOn = "20.5"}));
  EXPECT_FALSE(got.ok);
  EXPECT_FALSE(service_->submit("nobody", {DeviceCommand::Kind::ReadNow, {}}, {}));

  service_->stop();
  EXPECT_FALSE(service_->submit("dev", {DeviceCommand::Kind::ReadNow, {}}, {})) << "no devices once stopped";
}

}  // namespace
}  // namespace servicetest
