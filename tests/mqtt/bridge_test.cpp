// The bridge against the real Mosquitto broker, with the service played by the test.
#include "mqtt/bridge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/temp_dir.h"
#include "local-servers/mosquitto_process.h"
#include "local-servers/mqtt_client.h"
#include "mqtt/fake_devices.h"
#include "report/readings.h"
#include "settings/store.h"

namespace {

using nlohmann::json;

// The state objects stand for the service's; the bridge publishes them as they are.
mqtt::DeviceView answering(const std::string& id, const std::string& name = "", const char* clock = "12:30") {
  mqtt::DeviceView v;
  v.id = id;
  v.name = name;
  v.answering = true;
  v.settings = settings::defaults;
  v.state = report::settingsObject(settings::defaults, report::DeviceClock{0x12, 0x30});
  v.state["clock"] = clock;
  v.state["status"] = "ok";
  v.state["polled_at"] = "2026-03-29T12:30:05+02:00";
  return v;
}

mqtt::DeviceView silent(const std::string& id) {
  mqtt::DeviceView v;
  v.id = id;
  v.state = {{"status", "silent"}, {"polled_at", "2026-03-29T12:30:05+02:00"}};
  return v;
}

mqtt::Config configFor(const MosquittoProcess& broker, const std::string& base = "lumvera") {
  mqtt::Config c;
  c.tls = broker.url().rfind("mqtts", 0) == 0;
  c.host = "127.0.0.1";
  c.port = broker.port();
  c.clientId = "lumvera-test-" + base;
  c.baseTopic = base;
  return c;
}

// The discovery configs' templates rendered by Home Assistant's template language, on
// the messages given by topic (tests/mqtt/scripts/render_templates.py).
json renderTemplates(const json& configs, const std::map<std::string, std::string>& messages) {
  TempDir dir;
  dir.write("in.json", json{{"configs", configs}, {"messages", messages}}.dump());
  const std::string command = "/usr/bin/python3 " LUMVERA_SOURCE_DIR "/tests/mqtt/scripts/render_templates.py < " +
                              dir / "in.json" + " > " + dir / "out.json";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir / "out.json");
  return json::parse(in, nullptr, false);
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

json parsed(const std::optional<Received>& r) {
  EXPECT_TRUE(r) << "no message";
  return r ? json::parse(r->payload, nullptr, false) : json();
}

class BridgeTest : public ::testing::Test {
 protected:
  void startBridge(mqtt::Config c) { bridge_ = std::make_unique<mqtt::Bridge>(std::move(c), devices_, log_.sink()); }
  void waitConnected() { ASSERT_NE(log_.waitFor("kapcsolódva a brókerhez"), "") << log_.all() << broker_.log(); }

  TempDir dir_;
  MosquittoProcess broker_{dir_.path};
  FakeDevices devices_{{answering("kazan", "Kazánház"), silent("muhely")}};
  LogLines log_;
  std::unique_ptr<mqtt::Bridge> bridge_;
};

TEST_F(BridgeTest, DiscoveryStateAndAvailabilityAreRetained) {
  startBridge(configFor(broker_));
  waitConnected();
  EXPECT_TRUE(bridge_->connected());
  EXPECT_EQ(bridge_->statusText(), "broker connected");
  // Connected is said at the broker's answer to the subscriptions, while what the bridge
  // publishes at once may still be on its way. The broker handles one client's messages
  // in order: once the last of them, the second device's state, has come out, it keeps
  // all of them. Subscribed afterwards, whatever arrives is what the broker kept.
  {
    TestClient settle(broker_.port(), "settle");
    settle.subscribe("lumvera/muhely/state");
    ASSERT_TRUE(settle.waitFor("lumvera/muhely/state"));
  }
  TestClient client(broker_.port());
  client.subscribe("#");
  auto bridgeOnline = client.waitFor("lumvera/bridge/availability");
  ASSERT_TRUE(bridgeOnline);
  EXPECT_EQ(bridgeOnline->payload, "online");
  EXPECT_TRUE(bridgeOnline->retained);
  EXPECT_EQ(client.waitFor("lumvera/kazan/availability")->payload, "online");
  EXPECT_EQ(client.waitFor("lumvera/muhely/availability")->payload, "offline");

  auto stateMessage = client.waitFor("lumvera/kazan/state");
  ASSERT_TRUE(stateMessage);
  EXPECT_TRUE(stateMessage->retained);
  json state = parsed(stateMessage);
  EXPECT_EQ(state, json::parse(answering("kazan").state.dump()));
  EXPECT_EQ(parsed(client.waitFor("lumvera/muhely/state"))["status"], "silent");

  // The bridge itself, which every thermostat hangs from.
  json bridgeEntity = parsed(client.waitFor("homeassistant/binary_sensor/lumvera_lumvera_bridge/connection/config"));
  const json bridgeDevice = bridgeEntity["device"];
  EXPECT_EQ(bridgeEntity["state_topic"], "lumvera/bridge/availability");
  EXPECT_EQ(bridgeEntity["device_class"], "connectivity");

  struct Entity {
    const char* component;
    const char* key;
    const char* command;   // topic, or null
    const char* rendered;  // what its value template gives for the state, or null
  };
  const Entity entities[] = {
      {"text", "day_from", "lumvera/kazan/day/from/set", "08:00"},
      {"number", "day_on", "lumvera/kazan/day/on/set", "20.0"},
      {"number", "day_off", "lumvera/kazan/day/off/set", "22.0"},
      {"text", "night_from", "lumvera/kazan/night/from/set", "22:00"},
      {"number", "night_on", "lumvera/kazan/night/on/set", "18.0"},
      {"number", "night_off", "lumvera/kazan/night/off/set", "20.0"},
      {"sensor", "clock", nullptr, "12:30"},
      {"sensor", "clock_offset", nullptr, ""},
      {"sensor", "last_poll", nullptr, "2026-03-29T12:30:05+02:00"},
      {"button", "set_clock", "lumvera/kazan/clock/set", nullptr},
      {"button", "refresh", "lumvera/kazan/refresh", nullptr},
      {"sensor", "status", nullptr, "ok"},
      {"sensor", "last_result", nullptr, "túl sok parancs"},
  };
  json configs = json::array();
  for (const Entity& e : entities) {
    SCOPED_TRACE(e.key);
    auto m =
        client.waitFor(std::string("homeassistant/") + e.component + "/lumvera_lumvera_kazan/" + e.key + "/config");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->retained);
    json c = parsed(m);
    configs.push_back(c);
    EXPECT_EQ(c["unique_id"], std::string("lumvera_lumvera_kazan_") + e.key);
    EXPECT_TRUE(c["name"].is_string());
    EXPECT_EQ(c["device"]["identifiers"], json::array({"lumvera_lumvera_kazan"}));
    EXPECT_EQ(c["device"]["name"], "Kazánház");
    EXPECT_TRUE(c["device"]["model"].is_string());
    EXPECT_TRUE(c["device"]["sw_version"].is_string());
    EXPECT_EQ(c["device"]["via_device"], bridgeDevice["identifiers"][0]);
    EXPECT_EQ(c["origin"]["name"], "lumvera");
    // What says why stays visible while the device itself is unavailable.
    const bool explains = std::string(e.key) == "status" || std::string(e.key) == "last_result";
    EXPECT_EQ(c["availability"], explains ? json::parse(R"([{"topic": "lumvera/bridge/availability"}])")
                                          : json::parse(R"([{"topic": "lumvera/bridge/availability"},
                                                            {"topic": "lumvera/kazan/availability"}])"));
    EXPECT_EQ(c["availability_mode"], "all");
    if (e.command) {
      EXPECT_EQ(c["command_topic"], e.command);
      EXPECT_EQ(c["qos"], 1);
    } else {
      EXPECT_FALSE(c.contains("command_topic"));
    }
    if (e.rendered) {
      EXPECT_EQ(c["state_topic"], explains && !c.contains("options") ? "lumvera/kazan/result" : "lumvera/kazan/state");
    }
    if (std::string(e.component) == "number") {
      EXPECT_EQ(c["min"], 0);
      EXPECT_EQ(c["max"], 99.5);
      EXPECT_EQ(c["step"], 0.5);
      EXPECT_EQ(c["mode"], "box");
      EXPECT_EQ(c["unit_of_measurement"], "°C");
    }
    if (std::string(e.component) == "text") {
      EXPECT_EQ(c["pattern"], "^[0-9]{1,2}:[0-9]{2}$");
    }
    if (std::string(e.key) == "last_poll") {
      EXPECT_EQ(c["device_class"], "timestamp");
    }
  }
  // Every template as Home Assistant renders it, on the device's state and on a refusal.
  const std::string refusal = R"({"command": "set", "ok": false, "error": "túl sok parancs", "settings": null})";
  json rendered =
      renderTemplates(configs, {{"lumvera/kazan/state", stateMessage->payload}, {"lumvera/kazan/result", refusal}});
  for (const Entity& e : entities) {
    SCOPED_TRACE(e.key);
    const json& r = rendered[std::string("lumvera_lumvera_kazan_") + e.key];
    EXPECT_FALSE(r.contains("error")) << r;
    if (e.rendered) {
      EXPECT_EQ(r.value("value", "?"), e.rendered);
    }
  }
  EXPECT_EQ(rendered["lumvera_lumvera_kazan_status"]["attributes"], R"({"reason": null})");
  EXPECT_EQ(json::parse(rendered["lumvera_lumvera_kazan_last_result"].value("attributes", "{}"))["command"], "set");
  // Before the first read the state holds no values: every template renders nothing,
  // without an error, but the status and the poll time.
  json early = json::array();
  for (const Entity& e : entities) {
    auto m =
        client.waitFor(std::string("homeassistant/") + e.component + "/lumvera_lumvera_muhely/" + e.key + "/config");
    ASSERT_TRUE(m) << e.key;
    early.push_back(parsed(m));
  }
  json silentRendered = renderTemplates(
      early,
      {{"lumvera/muhely/state", client.waitFor("lumvera/muhely/state")->payload}, {"lumvera/muhely/result", refusal}});
  for (const Entity& e : entities) {
    SCOPED_TRACE(e.key);
    const json& r = silentRendered[std::string("lumvera_lumvera_muhely_") + e.key];
    EXPECT_FALSE(r.contains("error")) << r;
    // (It was polled, and not answered.)
    if (!e.rendered || std::string(e.key) == "last_result" || std::string(e.key) == "last_poll") continue;
    EXPECT_EQ(r.value("value", "?"), std::string(e.key) == "status" ? "silent" : "") << r;
  }
  EXPECT_EQ(parsed(client.waitFor("homeassistant/sensor/lumvera_lumvera_muhely/clock/config"))["device"]["name"],
            "muhely");

  // A clean stop says so.
  bridge_->stop();
  EXPECT_FALSE(bridge_->connected());
  auto offline = client.waitFor("lumvera/bridge/availability", 1);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->payload, "offline");
}

TEST_F(BridgeTest, StateFollowsTheDeviceAndDiscoveryLeavesWithIt) {
  startBridge(configFor(broker_));
  waitConnected();
  TestClient client(broker_.port());
  client.subscribe("lumvera/#");
  ASSERT_TRUE(client.waitFor("lumvera/kazan/state"));

  // A poll that changes nothing but the time is not published; a change is.
  mqtt::DeviceView v = answering("kazan", "Kazánház");
  v.state["polled_at"] = "2026-03-29T12:31:05+02:00";
  devices_.update(v);
  v.state["clock"] = "12:31";
  devices_.update(v);
  json state = parsed(client.waitFor("lumvera/kazan/state", 1));
  EXPECT_EQ(state["clock"], "12:31");
  EXPECT_EQ(client.count("lumvera/kazan/state"), 2u);

  // Silent after two polls (the service says so): offline; answering again: online.
  v.answering = false;
  v.state["status"] = "silent";
  devices_.update(v);
  EXPECT_EQ(client.waitFor("lumvera/kazan/availability", 1)->payload, "offline");
  EXPECT_EQ(parsed(client.waitFor("lumvera/kazan/state", 2))["status"], "silent");
  v.answering = true;
  v.state["status"] = "ok";
  devices_.update(v);
  EXPECT_EQ(client.waitFor("lumvera/kazan/availability", 2)->payload, "online");

  // The device leaves the configuration: its entities and retained topics go.
  devices_.remove("muhely");
  ASSERT_NE(log_.waitFor("muhely: már nincs a beállításban"), "");
  // Its availability is emptied last: once that is through the broker, so is the rest.
  ASSERT_TRUE(client.waitForMatch(
      [](const Received& r) { return r.topic == "lumvera/muhely/availability" && r.payload.empty(); }));
  TestClient later(broker_.port(), "later");
  later.subscribe("#");
  ASSERT_TRUE(later.waitFor("homeassistant/sensor/lumvera_lumvera_kazan/clock/config"));
  for (const Received& r : later.messages()) EXPECT_EQ(r.topic.find("muhely"), std::string::npos) << r.topic;
  // A new one appears.
  devices_.update(answering("pince"));
  EXPECT_TRUE(later.waitFor("homeassistant/button/lumvera_lumvera_pince/refresh/config"));
  EXPECT_TRUE(later.waitFor("lumvera/pince/state"));
}

std::string hexOf(const sets& s) { return report::hexBytes(reinterpret_cast<const uint8_t*>(&s), sizeof s); }

TEST_F(BridgeTest, CommandsOnEveryTopicRunInOrderAndAreAnswered) {
  startBridge(configFor(broker_));
  waitConnected();
  TestClient client(broker_.port());
  client.subscribe("lumvera/kazan/result");
  struct Case {
    const char* topic;
    const char* payload;
    mqtt::CommandKind kind;
    const char* settings;  // uploaded, for settings commands; each builds on the one before
  };
  const Case cases[] = {
      {"set", R"({"day": {"from": "06:30", "on": 20.5}, "night": {"off": 21}})", mqtt::CommandKind::Settings,
       "06 30 22 00 51 54 4C 52"},
      {"day/from/set", "07:00", mqtt::CommandKind::Settings, "07 00 22 00 51 54 4C 52"},
      {"day/on/set", "19", mqtt::CommandKind::Settings, "07 00 22 00 4E 54 4C 52"},
      {"day/off/set", "23", mqtt::CommandKind::Settings, "07 00 22 00 4E 56 4C 52"},
      {"night/from/set", "21:30", mqtt::CommandKind::Settings, "07 00 21 30 4E 56 4C 52"},
      {"night/on/set", "17.5", mqtt::CommandKind::Settings, "07 00 21 30 4E 56 4B 52"},
      {"night/off/set", "20", mqtt::CommandKind::Settings, "07 00 21 30 4E 56 4B 50"},
      {"clock/set", "PRESS", mqtt::CommandKind::Clock, nullptr},
      {"refresh", "", mqtt::CommandKind::Refresh, nullptr},
  };
  // All sent at once: they run one after the other, in order, each on the last's result.
  for (const Case& c : cases) ASSERT_TRUE(client.publish(std::string("lumvera/kazan/") + c.topic, c.payload));
  ASSERT_TRUE(devices_.waitForRuns(std::size(cases)));
  const auto runs = devices_.runs();
  ASSERT_EQ(runs.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].topic);
    EXPECT_EQ(runs[i].id, "kazan");
    EXPECT_EQ(runs[i].kind, cases[i].kind);
    json result = parsed(client.waitFor("lumvera/kazan/result", i));
    EXPECT_EQ(result["command"], cases[i].topic);
    EXPECT_EQ(result["ok"], true);
    EXPECT_TRUE(result["error"].is_null());
    EXPECT_FALSE(client.waitFor("lumvera/kazan/result", i)->retained);
    if (cases[i].settings) {
      EXPECT_EQ(hexOf(runs[i].settings), cases[i].settings);
      // The settings the device holds afterwards.
      const auto* b = reinterpret_cast<const unsigned char*>(&runs[i].settings);
      EXPECT_EQ(result["settings"]["raw"]["settings"], json(std::vector<int>(b, b + 8)));
    }
  }

  // A device that does not answer fails the command; it is not kept.
  devices_.failCommands(true);
  ASSERT_TRUE(client.publish("lumvera/kazan/refresh", "x"));
  json failed = parsed(client.waitFor("lumvera/kazan/result", std::size(cases)));
  EXPECT_EQ(failed["ok"], false);
  EXPECT_EQ(failed["error"], "Timeout! Ellenőrizze a helyes öszzeköttetést!");
}

TEST_F(BridgeTest, BadCommandsAreRefusedOnResultAndNothingRuns) {
  // A command left retained before the service starts is never carried out.
  {
    TestClient early(broker_.port(), "early");
    ASSERT_TRUE(early.publish("lumvera/kazan/set", R"({"day": {"on": 19}})", true));
    ASSERT_TRUE(early.publish("lumvera/kazan/clock/set", "PRESS", true));
  }
  TestClient client(broker_.port());
  client.subscribe("lumvera/+/result");
  startBridge(configFor(broker_));
  waitConnected();
  EXPECT_NE(log_.waitFor("megőrzött (retained) parancs a(z) lumvera/kazan/set témán"), "");
  EXPECT_NE(log_.waitFor("megőrzött (retained) parancs a(z) lumvera/kazan/clock/set témán"), "");

  struct Case {
    const char* topic;
    std::string payload;
    const char* error;
  };
  const Case cases[] = {
      {"set", "{\"day\": {\"on\": 20", "nem érvényes JSON"},
      {"set", "{\"day\": {\"from\": \"\xff\xfe\"}}", "UTF-8"},
      {"set", std::string(1 << 20, '{'), "túl hosszú"},
      {"set", R"({"day": {"on": 20, "colour": "red"}})", "ismeretlen mező: day.colour"},
      {"set", R"({"day": {"on": 22.5}})", "Az alsó határ feljebb van mint a felső határ"},
      {"day/on/set", "21.5", "Túl közel van egymáshoz"},
      {"day/from/set", "25:00", "Hibás az óra beállítás"},
      {"night/off/set", "99.6", "Túl magas hőmérséklet"},
      {"night/on/set", "\"18\"", "night.on: szám kell"},
  };
  // A message beyond what the bridge takes from the broker never reaches it: no answer,
  // and no memory spent on it.
  ASSERT_TRUE(client.publish("lumvera/kazan/set", std::string(3 << 20, '{')));
  for (const Case& c : cases) ASSERT_TRUE(client.publish(std::string("lumvera/kazan/") + c.topic, c.payload));
  // The two retained ones are answered first.
  for (std::size_t i = 0; i < 2; ++i) {
    json result = parsed(client.waitFor("lumvera/kazan/result", i));
    EXPECT_EQ(result["ok"], false);
    EXPECT_NE(result["error"].get<std::string>().find("megőrzött"), std::string::npos);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].topic + (" " + cases[i].payload.substr(0, 30)));
    json result = parsed(client.waitFor("lumvera/kazan/result", i + 2));
    EXPECT_EQ(result["command"], cases[i].topic);
    EXPECT_EQ(result["ok"], false);
    EXPECT_NE(result["error"].get<std::string>().find(cases[i].error), std::string::npos) << result["error"];
    // The device's settings as they are, unchanged.
    EXPECT_EQ(result["settings"]["day"]["on"], 20.0);
  }
  // A command for a device that is not configured is answered too, and runs nothing.
  ASSERT_TRUE(client.publish("lumvera/nincs/refresh", ""));
  ASSERT_TRUE(client.publish("lumvera/kazan/refresh", ""));
  ASSERT_TRUE(devices_.waitForRuns(1));
  EXPECT_EQ(parsed(client.waitFor("lumvera/kazan/result", std::size(cases) + 2))["ok"], true);
  json unknown = parsed(client.waitFor("lumvera/nincs/result"));
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_NE(unknown["error"].get<std::string>().find("nincs ilyen mikrogép"), std::string::npos) << unknown;
  EXPECT_EQ(devices_.runs().size(), 1u);
}

TEST_F(BridgeTest, BrokerRestartLosesNoAcknowledgedCommand) {
  startBridge(configFor(broker_));
  waitConnected();
  {
    // Answered: the bridge's subscriptions are in place, in the session the broker keeps.
    TestClient first(broker_.port(), "first");
    first.subscribe("lumvera/kazan/result");
    ASSERT_TRUE(first.publish("lumvera/kazan/refresh", ""));
    ASSERT_TRUE(first.waitFor("lumvera/kazan/result"));
  }
  broker_.stop();
  ASSERT_NE(log_.waitFor("nincs kapcsolat a brókerrel"), "") << log_.all();
  EXPECT_FALSE(bridge_->connected());
  EXPECT_EQ(bridge_->statusText().rfind("broker not connected (", 0), 0u) << bridge_->statusText();
  // The device goes on being polled meanwhile; its newest state is published at reconnect.
  devices_.update(answering("kazan", "Kazánház", "12:45"));

  ASSERT_TRUE(broker_.start()) << broker_.log();
  // Published while the bridge is still away (its next try is a second or more off): the
  // broker keeps it for the bridge's session.
  TestClient client(broker_.port());
  client.subscribe("lumvera/kazan/#");
  ASSERT_TRUE(client.publish("lumvera/kazan/day/on/set", "19.5"));
  ASSERT_NE(log_.waitFor("kapcsolódva a brókerhez", std::chrono::seconds(20), 1), "") << log_.all();
  EXPECT_TRUE(devices_.waitForRuns(2)) << log_.all() << broker_.log();
  EXPECT_EQ(devices_.runs().back().kind, mqtt::CommandKind::Settings);
  EXPECT_EQ(parsed(client.waitFor("lumvera/kazan/result"))["ok"], true);
  auto state = client.waitForMatch([](const Received& r) {
    return r.topic == "lumvera/kazan/state" && r.payload.find("\"12:45\"") != std::string::npos;
  });
  EXPECT_TRUE(state) << "the state of the time away never came";
}

TEST_F(BridgeTest, TwoServicesOnOneBrokerServeTheirOwnDevices) {
  FakeDevices other{{answering("kazan"), answering("pince")}};
  LogLines otherLog;
  startBridge(configFor(broker_, "site/a"));
  mqtt::Bridge second(configFor(broker_, "site/b"), other, otherLog.sink());
  waitConnected();
  ASSERT_NE(otherLog.waitFor("kapcsolódva a brókerhez"), "");
  TestClient client(broker_.port());
  client.subscribe("#");
  EXPECT_TRUE(client.waitFor("site/a/kazan/state"));
  EXPECT_TRUE(client.waitFor("site/b/pince/state"));
  // The slash is written out, so that no other base topic (site_b) gives the same ids.
  EXPECT_TRUE(client.waitFor("homeassistant/sensor/lumvera_site_CPb_kazan/clock/config"));
  EXPECT_TRUE(client.waitFor("homeassistant/sensor/lumvera_site_CPa_kazan/clock/config"));
  ASSERT_TRUE(client.publish("site/b/kazan/refresh", ""));
  ASSERT_TRUE(client.publish("site/a/pince/refresh", ""));  // site a has no such device
  ASSERT_TRUE(client.publish("site/a/muhely/clock/set", ""));
  ASSERT_TRUE(other.waitForRuns(1));
  ASSERT_TRUE(devices_.waitForRuns(1));
  EXPECT_EQ(other.runs()[0].id, "kazan");
  EXPECT_EQ(other.runs()[0].kind, mqtt::CommandKind::Refresh);
  EXPECT_EQ(devices_.runs()[0].id, "muhely");
  EXPECT_EQ(devices_.runs()[0].kind, mqtt::CommandKind::Clock);
  // Site a answers for its base topic only: no such device there.
  EXPECT_EQ(parsed(client.waitFor("site/a/pince/result"))["ok"], false);
  EXPECT_EQ(client.count("site/b/pince/result"), 0u);
  EXPECT_EQ(other.runs().size(), 1u);
  EXPECT_EQ(devices_.runs().size(), 1u);
  EXPECT_EQ(client.count("site/a/pince/state"), 0u);
  EXPECT_EQ(client.count("site/b/muhely/state"), 0u);
}

// MQTT 5 keeps the retained flag of a command published while the bridge is connected:
// refused with an answer, never run.
TEST_F(BridgeTest, ARetainedCommandWhileConnectedIsRefused) {
  startBridge(configFor(broker_));
  waitConnected();
  TestClient client(broker_.port());
  client.subscribe("lumvera/kazan/result");
  ASSERT_TRUE(client.publish("lumvera/kazan/day/on/set", "19", true));
  json result = parsed(client.waitFor("lumvera/kazan/result"));
  EXPECT_EQ(result["ok"], false);
  EXPECT_NE(result["error"].get<std::string>().find("megőrzött"), std::string::npos) << result;
  ASSERT_TRUE(client.publish("lumvera/kazan/refresh", ""));
  ASSERT_TRUE(devices_.waitForRuns(1));
  EXPECT_EQ(parsed(client.waitFor("lumvera/kazan/result", 1))["ok"], true);
  ASSERT_EQ(devices_.runs().size(), 1u);
  EXPECT_EQ(devices_.runs()[0].kind, mqtt::CommandKind::Refresh);
}

// A command queued in the broker for a service that has stopped is not carried out by
// the next start (a new process starts a clean session).
TEST_F(BridgeTest, ACommandQueuedForAStoppedServiceDoesNotRunAtTheNextStart) {
  startBridge(configFor(broker_));
  waitConnected();
  bridge_.reset();
  TestClient client(broker_.port());
  client.subscribe("lumvera/kazan/result");
  ASSERT_TRUE(client.publish("lumvera/kazan/clock/set", "PRESS"));
  startBridge(configFor(broker_));
  ASSERT_NE(log_.waitFor("kapcsolódva a brókerhez", std::chrono::seconds(15), 1), "") << log_.all();
  ASSERT_TRUE(client.publish("lumvera/kazan/refresh", ""));
  ASSERT_TRUE(devices_.waitForRuns(1));
  EXPECT_EQ(parsed(client.waitFor("lumvera/kazan/result"))["command"], "refresh");
  ASSERT_EQ(devices_.runs().size(), 1u) << log_.all();
  EXPECT_EQ(devices_.runs()[0].kind, mqtt::CommandKind::Refresh);
}

// Two services given one client_id: the one thrown off says why and backs off.
TEST_F(BridgeTest, TwoServicesWithOneClientIdDoNotFight) {
  FakeDevices other{{answering("pince")}};
  LogLines otherLog;
  startBridge(configFor(broker_));
  waitConnected();
  mqtt::Bridge second(configFor(broker_, "masik"), other, otherLog.sink());
  const std::string id = configFor(broker_).clientId;
  ASSERT_EQ(configFor(broker_, "masik").clientId, "lumvera-test-masik");
  // The same id for both.
  mqtt::Config same = configFor(broker_, "masik");
  same.clientId = id;
  second.configure(same);
  const auto taken = "átvette egy másik kliens ugyanazzal a client_id-val: " + id;
  ASSERT_NE(log_.waitFor(taken), "") << log_.all();
  EXPECT_NE(bridge_->statusText().find("session taken over by another client with client_id " + id), std::string::npos)
      << bridge_->statusText();
  // The other, thrown off in turn, says who may be doing it.
  EXPECT_NE(otherLog.waitFor("talán egy másik kliens kapcsolódott ugyanazzal a client_id-val: " + id), "")
      << otherLog.all();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  EXPECT_LE(count(broker_.log(), "as " + id + " "), 8) << broker_.log();
}

// The broker refuses what its ACL does not allow: each refused topic is named once.
TEST(BridgeAcl, RefusedPublishingIsNamed) {
  TempDir dir;
  dir.write("acl", "topic readwrite lumvera/#\n");
  MosquittoProcess broker(dir.path, {.passwordFile = "", .certFile = "", .keyFile = "", .aclFile = dir / "acl"});
  ASSERT_TRUE(broker.running()) << broker.log();
  FakeDevices devices{{answering("kazan")}};
  LogLines log;
  mqtt::Bridge bridge(configFor(broker), devices, log.sink());
  const std::string line =
      log.waitFor("nem engedi a közzétételt a(z) homeassistant/sensor/lumvera_lumvera_kazan/clock/config témán");
  EXPECT_EQ(line.rfind("<3>", 0), 0u) << log.all();
  EXPECT_NE(log.waitFor("kapcsolódva a brókerhez"), "");
  EXPECT_EQ(count(log.all(), "homeassistant/sensor/lumvera_lumvera_kazan/clock/config témán"), 1) << log.all();
  // The status says so too, not just "broker connected".
  EXPECT_EQ(bridge.statusText().rfind("broker connected; the broker refuses publishing to homeassistant/", 0), 0u)
      << bridge.statusText();
}

// The wait before the next attempt doubles while the broker is away, and starts again
// from a second after a connection.
TEST_F(BridgeTest, BackoffGrowsWhileAwayAndStartsAgainAfterAConnection) {
  broker_.stop();
  startBridge(configFor(broker_));
  for (const char* wait : {"újra 1 s múlva", "újra 2 s múlva", "újra 4 s múlva"})
    ASSERT_NE(log_.waitFor(wait), "") << log_.all();
  ASSERT_TRUE(broker_.start());
  ASSERT_NE(log_.waitFor("kapcsolódva a brókerhez", std::chrono::seconds(20)), "") << log_.all();
  const int before = count(log_.all(), "újra 1 s múlva");
  broker_.stop();
  ASSERT_NE(log_.waitFor("újra", std::chrono::seconds(15), 3), "") << log_.all();
  EXPECT_EQ(count(log_.all(), "újra 1 s múlva"), before + 1) << log_.all();
}

// One command runs and four wait for the device; the one after is refused at once.
TEST_F(BridgeTest, AtMostFourCommandsWaitBehindTheRunningOne) {
  startBridge(configFor(broker_));
  waitConnected();
  TestClient client(broker_.port());
  client.subscribe("lumvera/kazan/result");
  devices_.hold();
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(client.publish("lumvera/kazan/refresh", std::to_string(i)));
  json refused = parsed(client.waitFor("lumvera/kazan/result"));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["error"].get<std::string>().find("túl sok parancs"), std::string::npos) << refused;
  EXPECT_EQ(devices_.runs().size(), 1u);
  devices_.release();
  ASSERT_TRUE(devices_.waitForRuns(5));
  for (std::size_t i = 1; i <= 5; ++i) EXPECT_EQ(parsed(client.waitFor("lumvera/kazan/result", i))["ok"], true);
  EXPECT_EQ(devices_.runs().size(), 5u);
}

// A new base topic: nothing retained is left under the old one, and the command that
// ran across the change is answered on the new one.
TEST_F(BridgeTest, ANewBaseTopicLeavesNothingBehindAndACommandInFlightIsAnswered) {
  startBridge(configFor(broker_, "regi"));
  waitConnected();
  TestClient client(broker_.port());
  client.subscribe("regi/kazan/result");
  client.subscribe("uj/kazan/result");
  devices_.hold();
  ASSERT_TRUE(client.publish("regi/kazan/refresh", ""));
  ASSERT_TRUE(devices_.waitForRuns(1));
  mqtt::Config next = configFor(broker_, "uj");
  next.clientId = configFor(broker_, "regi").clientId;
  bridge_->configure(next);
  ASSERT_NE(log_.waitFor("kapcsolódva a brókerhez", std::chrono::seconds(15), 1), "") << log_.all();
  devices_.release();
  EXPECT_EQ(parsed(client.waitFor("uj/kazan/result"))["ok"], true);
  TestClient later(broker_.port(), "later");
  later.subscribe("#");
  ASSERT_TRUE(later.waitFor("homeassistant/sensor/lumvera_uj_kazan/clock/config"));
  ASSERT_TRUE(later.waitFor("uj/kazan/state"));
  for (const Received& r : later.messages()) {
    EXPECT_EQ(r.topic.find("regi"), std::string::npos) << r.topic;
    EXPECT_EQ(r.payload.find("regi/"), std::string::npos) << r.topic << " " << r.payload;
  }
}

// A changed name reaches Home Assistant at once, not at the next connection.
TEST_F(BridgeTest, ANewNameIsAnnouncedAtOnce) {
  startBridge(configFor(broker_));
  waitConnected();
  TestClient client(broker_.port());
  client.subscribe("homeassistant/sensor/lumvera_lumvera_kazan/clock/config");
  ASSERT_TRUE(client.waitFor("homeassistant/sensor/lumvera_lumvera_kazan/clock/config"));
  devices_.update(answering("kazan", "Kazán, pince"));
  EXPECT_EQ(parsed(client.waitFor("homeassistant/sensor/lumvera_lumvera_kazan/clock/config", 1))["device"]["name"],
            "Kazán, pince");
  EXPECT_EQ(count(log_.all(), "kapcsolódva a brókerhez"), 1);
}

// Polls that change nothing but their time, closer together than the interval (the
// service moves polls by up to half of it to probe the clock): each goes out with its
// poll time rather than wait for the timer, which would drop every few.
TEST_F(BridgeTest, EachPollGoesOutWithItsTime) {
  mqtt::DeviceView view = answering("kazan");
  view.pollSeconds = 4;
  devices_.update(view);
  startBridge(configFor(broker_));
  waitConnected();
  TestClient client(broker_.port());
  client.subscribe("lumvera/kazan/state");
  ASSERT_TRUE(client.waitFor("lumvera/kazan/state"));
  std::vector<std::string> times;
  auto next = std::chrono::steady_clock::now();
  for (int i = 1; i <= 5; ++i) {
    next += std::chrono::seconds(3);
    std::this_thread::sleep_until(next);
    times.push_back("2026-03-29T12:30:" + std::to_string(10 + 3 * i) + "+02:00");
    view.state["polled_at"] = times.back();
    devices_.update(view);
  }
  for (const std::string& at : times)
    EXPECT_TRUE(client.waitForMatch([&](const Received& r) { return parsed(r)["polled_at"] == at; }, 0,
                                    std::chrono::seconds(5)))
        << at;
}

// Reconfigured and stopped while commands run: outcomes told afterwards reach nothing
// that is gone (AddressSanitizer would say so).
TEST_F(BridgeTest, OutcomesAfterAReconfigureOrAStopAreSafe) {
  startBridge(configFor(broker_));
  waitConnected();
  TestClient client(broker_.port());
  for (int round = 0; round < 6; ++round) {
    devices_.hold();
    ASSERT_TRUE(client.publish("lumvera/kazan/refresh", ""));
    ASSERT_TRUE(devices_.waitForRuns(static_cast<std::size_t>(round) + 1));
    mqtt::Config c = configFor(broker_);
    c.clientId += round % 2 ? "" : "-b";
    bridge_->configure(c);
    devices_.release();
    // A new client id is a new session: commands count from its connection on.
    ASSERT_NE(log_.waitFor("kapcsolódva a brókerhez", std::chrono::seconds(15), static_cast<std::size_t>(round) + 1),
              "")
        << log_.all();
  }
  devices_.hold();
  ASSERT_TRUE(client.publish("lumvera/kazan/refresh", ""));
  ASSERT_TRUE(devices_.waitForRuns(7));
  bridge_.reset();
  devices_.release();
}

// Credentials and certificates.
class SecuredBrokerTest : public ::testing::Test {
 protected:
  static void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
  // A CA, and a server certificate it signs for `san` (e.g. "IP:127.0.0.1").
  void makeCa(const std::string& name) {
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" + name +
        " -keyout " + dir_ / (name + ".key") + " -out " + dir_ / (name + ".crt"));
  }
  void makeServerCert(const std::string& ca, const std::string& name, const std::string& san) {
    dir_.write(name + ".ext", "subjectAltName=" + san + "\n");
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=server -keyout " +
        dir_ / (name + ".key") + " -out " + dir_ / (name + ".csr"));
    run("openssl x509 -req -days 2 -in " + dir_ / (name + ".csr") + " -CA " + dir_ / (ca + ".crt") + " -CAkey " +
        dir_ / (ca + ".key") + " -CAcreateserial -extfile " + dir_ / (name + ".ext") + " -out " +
        dir_ / (name + ".crt"));
  }

  TempDir dir_;
  FakeDevices devices_{{answering("kazan")}};
};

TEST_F(SecuredBrokerTest, PasswordFileRightAndWrong) {
  run("mosquitto_passwd -b -c " + dir_ / "passwd" + " lumvera 'jó jelszó'");
  MosquittoProcess broker(dir_.path, {.passwordFile = dir_ / "passwd", .certFile = "", .keyFile = "", .aclFile = ""});
  ASSERT_TRUE(broker.running()) << broker.log();
  struct Case {
    const char* password;
    const char* log;
  };
  const Case cases[] = {
      {"jó jelszó", "kapcsolódva a brókerhez"},
      {"rossz jelszó",
       "elutasította a belépést: hibás felhasználónév vagy jelszó, vagy nincs jogosultság; újra 60 s múlva"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    mqtt::Config config = configFor(broker);
    config.username = "lumvera";
    config.password = c.password;
    LogLines log;
    mqtt::Bridge bridge(config, devices_, log.sink());
    const std::string line = log.waitFor(c.log);
    EXPECT_NE(line, "") << log.all() << broker.log();
    EXPECT_EQ(log.all().find(c.password), std::string::npos) << "the password was logged";
  }
}

TEST_F(SecuredBrokerTest, TlsChecksTheCertificateAndTheName) {
  makeCa("ca");
  makeCa("otherca");
  makeServerCert("ca", "server", "IP:127.0.0.1");
  makeServerCert("ca", "elsewhere", "DNS:elsewhere.example");
  struct Case {
    const char* serverCert;
    const char* caFile;
    const char* log;
  };
  const Case cases[] = {
      {"server", "ca.crt", "kapcsolódva a brókerhez: mqtts://127.0.0.1"},
      {"server", "otherca.crt", "TLS-hiba: a bróker tanúsítványa nem ellenőrizhető a(z) "},
      {"elsewhere", "ca.crt", "TLS-hiba: a bróker tanúsítványa nem a(z) 127.0.0.1 névre szól"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serverCert) + " " + c.caFile);
    TempDir brokerDir;
    MosquittoProcess broker(brokerDir.path, {.passwordFile = "",
                                             .certFile = dir_ / (std::string(c.serverCert) + ".crt"),
                                             .keyFile = dir_ / (std::string(c.serverCert) + ".key"),
                                             .aclFile = ""});
    ASSERT_TRUE(broker.running()) << broker.log();
    mqtt::Config config = configFor(broker);
    ASSERT_TRUE(config.tls);
    config.caFile = dir_ / c.caFile;
    LogLines log;
    mqtt::Bridge bridge(config, devices_, log.sink());
    EXPECT_NE(log.waitFor(c.log), "") << log.all() << broker.log();
    EXPECT_EQ(bridge.connected(), std::string(c.log).find("TLS") == std::string::npos);
  }
}

}  // namespace
