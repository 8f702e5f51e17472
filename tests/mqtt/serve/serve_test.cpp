// `lumvera serve` with an [mqtt] table, as a process of its own, beside simulators on ptys
// and the real Mosquitto broker: what reaches the devices' lines for each command.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/temp_dir.h"
#include "local-servers/mosquitto_process.h"
#include "local-servers/mqtt_client.h"
#include "local-servers/serve_process.h"
#include "tools/sim_process.h"

namespace {

using json = nlohmann::json;

// Counts occurrences, overlapping ones included, since each search resumes one character after the
// last hit. The tests compare counts taken before and after a step, as the same text may already
// be in the log from earlier traffic.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Holds one broker, the simulators by name, and the directories they work in. A test starts its
// simulators first, then builds the configuration from device() and mqttTable() and passes it to
// serve(). A simulator's name has to equal the device id, because the configured port is the com2
// entry in the directory of that name.
class ServeBridgeTest : public ::testing::Test {
 protected:
  std::string startSimulator(const std::string& name, std::vector<std::string> args = {}) {
    std::filesystem::create_directories(dir_ / name);
    args.insert(args.begin(), {"--port", "2", "--seed", "7"});
    // The old simulator is destroyed before its successor is built. With the assignment alone, the
    // new one would be constructed in the same directory while the old one still existed.
    sims_[name].reset();
    sims_[name] = std::make_unique<simtest::Simulator>(dir_ / name, args);
    return sims_[name]->waitReady();
  }
  simtest::Simulator& sim(const std::string& name) { return *sims_[name]; }
  // The extra text goes last so that its keys still belong to this [[device]] table, which means
  // device() output has to come before mqttTable() in the file. Without extra it is four lines
  // long, a number the faulty table test relies on.
  std::string device(const std::string& id, const std::string& extra = "") {
    return "[[device]]\nid = \"" + id + "\"\nport = \"" + dir_ / (id + "/com2") + "\"\nclock = \"off\"\n" + extra;
  }
  std::string mqttTable(const std::string& extra = "", const std::string& clientId = "lumvera-serve-test") {
    return "[mqtt]\nurl = \"mqtt://127.0.0.1:" + std::to_string(broker_.port()) + "\"\nclient_id = \"" + clientId +
           "\"\n" + extra;
  }
  // The file is written before the process starts, since the service gets only its path. Tests
  // that reload overwrite the same lumvera.toml and send SIGHUP.
  std::unique_ptr<ServeProcess> serve(const std::string& toml) {
    dir_.write("lumvera.toml", toml);
    return std::make_unique<ServeProcess>(LUMVERA_BINARY_DIR "/src/app/lumvera", dir_ / "lumvera.toml",
                                          dir_ / "serve.log");
  }

  // Members are destroyed in reverse order, so the simulators and the broker go before the
  // directories they use.
  TempDir dir_;
  TempDir brokerDir_;
  MosquittoProcess broker_{brokerDir_.path};
  std::map<std::string, std::unique_ptr<simtest::Simulator>> sims_;
};

// A missing message is recorded as a failure and gives a null value, so the caller goes on instead
// of dereferencing an empty optional. Malformed JSON gives a discarded value, not an exception.
json payload(const std::optional<Received>& r) {
  EXPECT_TRUE(r) << "no message";
  return r ? json::parse(r->payload, nullptr, false) : json();
}

TEST_F(ServeBridgeTest, CommandsReachTheDeviceAsFramesAndBadOnesSendNothing) {
  // The frozen clock lets the state be compared with exactly 12:30, however long the start takes.
  startSimulator("kazan", {"--frozen-clock", "--clock", "12:30"});
  // Left on a command topic before the service starts: never carried out.
  {
    TestClient early(broker_.port(), "early");
    // Published as retained, so the broker keeps it and hands it to the service when that
    // subscribes.
    ASSERT_TRUE(early.publish("lumvera/kazan/day/on/set", "19", true));
  }
  TestClient client(broker_.port());
  client.subscribe("lumvera/#");
  client.subscribe("homeassistant/#");
  // One poll an hour keeps routine traffic off the line. Otherwise the comparison of "rx " counts
  // below could fail because of a poll that had nothing to do with the commands.
  auto s = serve(device("kazan", "poll_seconds = 3600\n") + mqttTable());
  ASSERT_TRUE(s->waitForLog("kapcsolódva a brókerhez")) << s->log();
  // Waits for a state with status ok, not just any state, because the fields read next come from
  // the device.
  auto state = client.waitForMatch(
      [](const Received& r) {
        return r.topic == "lumvera/kazan/state" && r.payload.find("\"status\":\"ok\"") != std::string::npos;
      },
      0, std::chrono::seconds(30));
  ASSERT_TRUE(state) << s->log();
  json st = payload(state);
  EXPECT_EQ(st["clock"], "12:30");
  EXPECT_EQ(st["day"]["on"], 21.0);  // the simulator's own settings
  EXPECT_TRUE(st["polled_at"].is_string());
  EXPECT_TRUE(client.waitForMatch(
      [](const Received& r) { return r.topic == "lumvera/kazan/availability" && r.payload == "online"; }));
  EXPECT_TRUE(client.waitFor("homeassistant/number/lumvera_lumvera_kazan/day_on/config"));
  ASSERT_TRUE(s->waitForLog("megőrzött (retained) parancs a(z) lumvera/kazan/day/on/set")) << s->log();

  // Refused before anything is sent: the device's line stays quiet.
  const int before = count(sim("kazan").log(), "rx ");
  struct Bad {
    const char* topic;
    // A std::string, unlike the other members, because one payload is built at run time with 1 <<
    // 20 characters.
    std::string payload;
    const char* error;
  };
  // Each row is refused for a different reason: syntax, encoding, length, an unknown field, a
  // lower limit of 22 above an upper one of 21.5, an impossible hour, and a temperature out of
  // range. In the encoding row, C3 opens a two-byte UTF-8 sequence that 28 cannot complete.
  const Bad bad[] = {
      {"set", "nem json", "nem érvényes JSON"},
      {"set", "{\"day\": {\"from\": \"\xc3\x28\"}}", "UTF-8"},
      {"set", std::string(1 << 20, '['), "túl hosszú"},
      {"set", R"({"day": {"on": 20, "szin": "piros"}})", "ismeretlen mező: day.szin"},
      {"set", R"({"day": {"on": 22, "off": 21.5}})", "Az alsó határ feljebb van mint a felső határ"},
      {"day/from/set", "25:00", "Hibás az óra beállítás"},
      {"night/off/set", "99.6", "Túl magas hőmérséklet"},
  };
  for (const Bad& b : bad) ASSERT_TRUE(client.publish(std::string("lumvera/kazan/") + b.topic, b.payload));
  // The retained one's refusal first.
  EXPECT_EQ(payload(client.waitFor("lumvera/kazan/result", 0))["ok"], false);
  // Answers are matched by position: index 0 is the retained command's refusal, so row i is
  // answered at i + 1. A command answered twice or not at all would shift all the later ones.
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(bad[i].topic);
    json r = payload(client.waitFor("lumvera/kazan/result", i + 1));
    EXPECT_EQ(r["command"], bad[i].topic);
    EXPECT_EQ(r["ok"], false);
    EXPECT_NE(r["error"].get<std::string>().find(bad[i].error), std::string::npos) << r["error"];
  }
  // Checked only after the last refusal has arrived, so all seven commands have been dealt with by
  // the time the lines are counted.
  EXPECT_EQ(count(sim("kazan").log(), "rx "), before) << sim("kazan").log();

  // Good ones, each on its topic: the frame the device receives, and the answer.
  struct Good {
    const char* topic;
    const char* payload;
    const char* frame;  // what the simulator's log shows it took
  };
  // The rows build on each other: a frame carries all the settings, so each one repeats what
  // earlier rows changed, and reordering them changes the expected bytes. Times appear digit for
  // digit, 06:45 as 06 45. A changed temperature appears as twice its degrees plus 40: 19 gives
  // 78, hex 4E, and 20.5 gives 81, hex 51.
  const Good good[] = {
      // The simulator starts with 06 30 22 00 52 56 4A 4E.
      {"set", R"({"day": {"from": "06:45", "on": 20.5}})", "rx frame FF FF 06 45 22 00 51 56 4A 4E"},
      {"day/from/set", "07:00", "rx frame FF FF 07 00 22 00 51 56 4A 4E"},
      {"day/on/set", "19", "rx frame FF FF 07 00 22 00 4E 56 4A 4E"},
      {"day/off/set", "23.5", "rx frame FF FF 07 00 22 00 4E 57 4A 4E"},
      {"night/from/set", "21:30", "rx frame FF FF 07 00 21 30 4E 57 4A 4E"},
      {"night/on/set", "17.5", "rx frame FF FF 07 00 21 30 4E 57 4B 4E"},
      {"night/off/set", "20.5", "rx frame FF FF 07 00 21 30 4E 57 4B 51"},
      {"clock/set", "PRESS", "rx 0C"},
      {"refresh", "", "rx 0A"},
  };
  // Eight answers are already in, one for the retained command and seven for the bad rows, at
  // indices 0 to 7. The first good command is therefore answered at index 8.
  std::size_t answered = std::size(bad) + 1;
  for (const Good& g : good) {
    SCOPED_TRACE(g.topic);
    // Counted before publishing, because a line such as "rx 0A" can already be in the log from a
    // poll. Only an increase shows that this command reached the device.
    const int seen = count(sim("kazan").log(), g.frame);
    ASSERT_TRUE(client.publish(std::string("lumvera/kazan/") + g.topic, g.payload));
    json r = payload(client.waitFor("lumvera/kazan/result", answered++, std::chrono::seconds(90)));
    EXPECT_EQ(r["command"], g.topic);
    EXPECT_EQ(r["ok"], true) << r["error"];
    EXPECT_GT(count(sim("kazan").log(), g.frame), seen) << sim("kazan").log();
  }
  // This is the answer to the last row, refresh, at index 16. It must still report the 20.5 set
  // two rows before it.
  EXPECT_EQ(payload(client.waitFor("lumvera/kazan/result", answered - 1))["settings"]["night"]["off"], 20.5);

  EXPECT_EQ(s->stop(), 0);
  auto offline = client.waitForMatch(
      [](const Received& r) { return r.topic == "lumvera/bridge/availability" && r.payload == "offline"; });
  EXPECT_TRUE(offline) << s->log();
}

// The availability messages so far, in order, waiting up to `bound` for the last one
// to be `wanted`.
std::vector<std::string> availabilityUntil(TestClient& client, const std::string& wanted, std::size_t atLeast,
                                           std::chrono::seconds bound) {
  // A steady clock keeps the bound right even if the system time is changed meanwhile.
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    std::vector<std::string> seen;
    for (const Received& r : client.messages())
      if (r.topic == "lumvera/kazan/availability") seen.push_back(r.payload);
    // The minimum count makes the caller wait for a new message: passing the previous size plus
    // one rules out a return on the old list. It has to be at least 1, as back() must not be
    // called on an empty list. When the time is up, whatever has arrived is returned and the
    // caller judges it.
    if ((seen.size() >= atLeast && seen.back() == wanted) || std::chrono::steady_clock::now() > until) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST_F(ServeBridgeTest, SilentDeviceGoesOfflineAndComesBack) {
  startSimulator("kazan");
  TestClient client(broker_.port());
  // Subscribed before the service starts, so the list holds its availability messages from the
  // first one on.
  client.subscribe("lumvera/kazan/availability");
  auto s = serve(device("kazan", "poll_seconds = 5\n") + mqttTable());
  auto seen = availabilityUntil(client, "online", 1, std::chrono::seconds(30));
  ASSERT_EQ(seen.back(), "online") << s->log();
  // Silent from now on: offline after the second failed poll (the rule: viewOf's test).
  startSimulator("kazan", {"--fault", "silent"});
  seen = availabilityUntil(client, "offline", seen.size() + 1, std::chrono::seconds(40));
  ASSERT_EQ(seen.back(), "offline") << s->log();
  // The healthy simulator takes over in the same directory, so the port path in the running
  // service's configuration does not change.
  startSimulator("kazan");
  seen = availabilityUntil(client, "online", seen.size() + 1, std::chrono::seconds(40));
  EXPECT_EQ(seen.back(), "online") << s->log();
}

TEST_F(ServeBridgeTest, BrokerAwayDevicesStillPolledNewestStateAfter) {
  startSimulator("kazan", {"--clock", "12:30"});
  auto s = serve(device("kazan", "poll_seconds = 5\n") + mqttTable());
  ASSERT_TRUE(s->waitForLog("kapcsolódva a brókerhez")) << s->log();
  broker_.stop();
  ASSERT_TRUE(s->waitForLog("nincs kapcsolat a brókerrel")) << s->log();
  // Polls go on meanwhile.
  const int polls = count(sim("kazan").log(), "rx 0A");
  // Two more polls at 5 second intervals take about 10 seconds, which leaves a wide margin within
  // the 30. The loop also ends when time runs out, so the check after it decides.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (count(sim("kazan").log(), "rx 0A") < polls + 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GE(count(sim("kazan").log(), "rx 0A"), polls + 2);
  ASSERT_TRUE(broker_.start());
  // Asks for the second such line, because the first was logged before the broker stopped and
  // would match at once.
  ASSERT_TRUE(s->waitForLog("kapcsolódva a brókerhez", 2, std::chrono::seconds(40))) << s->log();
  // Connects only after the service has come back, so it is served from what the broker retains or
  // from what is published afterwards.
  TestClient client(broker_.port());
  client.subscribe("lumvera/#");
  EXPECT_EQ(client.waitFor("lumvera/bridge/availability")->payload, "online");
  EXPECT_EQ(payload(client.waitFor("lumvera/kazan/state"))["status"], "ok");
  EXPECT_EQ(s->stop(), 0);
}

TEST_F(ServeBridgeTest, ADeviceLeavingTheConfigurationLeavesHomeAssistant) {
  startSimulator("kazan");
  startSimulator("pince");
  auto s = serve(device("kazan") + device("pince") + mqttTable());
  ASSERT_TRUE(s->waitForLog("kapcsolódva a brókerhez")) << s->log();
  TestClient client(broker_.port());
  client.subscribe("homeassistant/#");
  client.subscribe("lumvera/pince/state");
  // The device must have been announced first. Otherwise its later removal would have nothing to
  // clear, and the test would not show that entities are taken back.
  ASSERT_TRUE(client.waitFor("homeassistant/button/lumvera_lumvera_pince/refresh/config")) << s->log();
  ASSERT_TRUE(client.waitFor("lumvera/pince/state"));
  // Only the pince table is dropped; the [mqtt] table stays the same, so the reload differs in
  // nothing but the device list.
  dir_.write("lumvera.toml", device("kazan") + mqttTable());
  s->signal(SIGHUP);
  // Every entity of the device emptied, retained; its state too.
  auto gone = client.waitForMatch([](const Received& r) {
    return r.topic == "homeassistant/button/lumvera_lumvera_pince/refresh/config" && r.payload.empty();
  });
  ASSERT_TRUE(gone) << s->log();
  EXPECT_TRUE(
      client.waitForMatch([](const Received& r) { return r.topic == "lumvera/pince/state" && r.payload.empty(); }));
  // A new subscriber is given what the broker still retains. An empty retained payload deletes the
  // stored message, so nothing about pince may reach this client.
  TestClient later(broker_.port(), "later");
  later.subscribe("homeassistant/#");
  // Waiting for kazan's entry first keeps the loop below from passing on an empty list.
  ASSERT_TRUE(later.waitFor("homeassistant/button/lumvera_lumvera_kazan/refresh/config"));
  for (const Received& r : later.messages()) EXPECT_EQ(r.topic.find("pince"), std::string::npos) << r.topic;
}

TEST_F(ServeBridgeTest, AFaultyMqttTableStopsTheStart) {
  startSimulator("kazan");
  auto s = serve(device("kazan") + "[mqtt]\nurl = \"mqtt://127.0.0.1\"\nbase_topic = \"a/#\"\n");
  EXPECT_EQ(s->waitExit(), 2);
  EXPECT_NE(s->log().find("lumvera.toml:7: mqtt.base_topic:"), std::string::npos) << s->log();
  // The service must give up before it touches the line, so the device has received nothing at
  // all.
  EXPECT_EQ(count(sim("kazan").log(), "rx "), 0);
}

// The crash of old: a reload that changes [mqtt] while a command runs. Six of them leave
// the service alive, silent (no sanitizer report) and every command answered, on the
// connection of the new table.
TEST_F(ServeBridgeTest, ReloadsChangingMqttWhileACommandRunsLeaveItAliveAndSilent) {
  // The slow answer holds the exchange open for 700 ms, time enough to rewrite the file and send
  // the signal while the command is still running.
  startSimulator("kazan", {"--fault", "slow", "--slow-ms", "700"});
  // This client stays connected through all the rounds, so it collects the results whichever
  // connection the service sends them on.
  TestClient client(broker_.port());
  client.subscribe("lumvera/kazan/result");
  auto s = serve(device("kazan", "poll_seconds = 3600\n") + mqttTable());
  for (int round = 1; round <= 6; ++round) {
    SCOPED_TRACE(round);
    // A command reaches the service only once it has subscribed on its new connection.
    ASSERT_TRUE(s->waitForLog("kapcsolódva a brókerhez", round)) << s->log();
    // Taken before publishing, so that the wait below is for a new request on the line and not one
    // from an earlier round.
    const int polls = count(sim("kazan").log(), "rx 0A");
    ASSERT_TRUE(client.publish("lumvera/kazan/refresh", ""));
    // The command is under way on the line (the device answers 0.7 s late): now the
    // table changes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count(sim("kazan").log(), "rx 0A") <= polls && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(count(sim("kazan").log(), "rx 0A"), polls) << s->log();
    // The client id gets the round number as suffix, so the [mqtt] table differs from the previous
    // one every time. With an unchanged table the next round would wait for a connection line that
    // need not come.
    dir_.write("lumvera.toml",
               device("kazan", "poll_seconds = 3600\n") + mqttTable("", "lumvera-serve-test-" + std::to_string(round)));
    s->signal(SIGHUP);
    // The reload must be logged before the next round begins, so that each signal is handled on
    // its own and the count of these lines keeps step with round.
    ASSERT_TRUE(s->waitForLog("beállítások újraolvasva", round)) << s->log();
  }
  // Six commands must give six results, at indices 0 to 5. One lost in a reload leaves the last
  // index unfilled.
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_TRUE(client.waitFor("lumvera/kazan/result", i, std::chrono::seconds(30))) << s->log();
  // Here -1 means that the process was still running after one second, which is the wanted
  // outcome.
  EXPECT_EQ(s->waitExit(std::chrono::seconds(1)), -1) << "the service ended: " << s->log();
  EXPECT_EQ(s->stop(), 0) << s->log();
  // These two searches look for the report texts of the address and undefined behaviour
  // sanitizers, so they can find something only in a build that has those enabled.
  EXPECT_EQ(s->log().find("AddressSanitizer"), std::string::npos) << s->log();
  EXPECT_EQ(s->log().find("runtime error"), std::string::npos) << s->log();
}

// A service that dies leaves "offline", retained, by the broker's last will.
TEST_F(ServeBridgeTest, AServiceThatDiesIsOfflineForLaterSubscribersToo) {
  startSimulator("kazan");
  auto s = serve(device("kazan") + mqttTable());
  ASSERT_TRUE(s->waitForLog("kapcsolódva a brókerhez")) << s->log();
  // SIGKILL cannot be caught, so the service has no chance to publish "offline" itself and the
  // message has to come from the broker.
  s->signal(SIGKILL);
  s->waitExit();
  TestClient later(broker_.port(), "later");
  later.subscribe("lumvera/bridge/availability");
  // Matches on the payload because a retained "online" may be delivered first, before the broker
  // has noticed the loss.
  auto r = later.waitForMatch([](const Received& m) { return m.payload == "offline"; }, 0, std::chrono::seconds(60));
  ASSERT_TRUE(r);
  // The broker sets this flag on a message it hands from its store to a new subscription, so it
  // shows that "offline" was kept and not merely passed on live.
  EXPECT_TRUE(r->retained);
}

}  // namespace
