#include "mqtt/bridge.h"

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "mqtt/messages.h"

namespace mqtt {
namespace {

using Clock = std::chrono::steady_clock;
using service::LogLevel;

constexpr int kKeepAliveSeconds = 30;
constexpr int kQos = 1;
// A connection that has not been accepted by then counts as failed.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
// State is republished at least this often, changed or not.
constexpr auto kStateRefresh = std::chrono::minutes(10);
// Commands waiting for one device beyond the one running; more are refused at once.
constexpr std::size_t kMaxWaiting = 4;

std::once_flag libraryInit;

std::string endpoint(const Config& c) {
  const bool v6 = c.host.find(':') != std::string::npos;
  return (c.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + c.host + "]" : c.host) + ":" + std::to_string(c.port);
}

}  // namespace

class Bridge::Loop {
 public:
  Loop(Config config, Devices& devices, LogSink log)
      : config_(std::move(config)),
        devices_(devices),
        log_(std::move(log)),
        topics_{config_.baseTopic, config_.discoveryPrefix} {
    std::call_once(libraryInit, [] { mosquitto_lib_init(); });
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    devices_.observe([this](const std::string& id) {
      {
        std::lock_guard lock(inboxMutex_);
        changed_.insert(id);
      }
      wake();
    });
    thread_ = std::thread([this] { run(); });
  }

  ~Loop() {
    stop();
    devices_.observe({});
    if (wake_ >= 0) close(wake_);
  }

  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    wake();
    thread_.join();
  }

  bool connected() const { return connected_; }

 private:
  struct Outcome {
    std::string id, command;
    CommandOutcome outcome;
  };
  struct Published {
    std::string state;  // the last state sent, without its poll time
    Clock::time_point at;
    int availability = -1;  // -1 none sent, 0 offline, 1 online
  };
  struct Queue {
    std::deque<Command> waiting;
    bool running = false;
  };

  void log(LogLevel level, const std::string& line) {
    if (log_) log_(level, "mqtt: " + line);
  }

  void wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
  }

  // --- The connection ----------------------------------------------------------------

  bool setUp() {
    mosq_ = mosquitto_new(config_.clientId.c_str(), /*clean_session=*/false, this);
    if (!mosq_) {
      log(LogLevel::Error, "a kliens nem hozható létre");
      return false;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Each command and state is a small packet of its own: sent at once, not held back
    // for the acknowledgement of the one before (40 ms and more with delayed ACKs).
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    if (!config_.username.empty())
      mosquitto_username_pw_set(mosq_, config_.username.c_str(),
                                config_.password.empty() ? nullptr : config_.password.c_str());
    const std::string offline = "offline";
    mosquitto_will_set(mosq_, topics_.bridgeAvailability().c_str(), static_cast<int>(offline.size()), offline.data(),
                       kQos, true);
    if (config_.tls) {
      const char* caFile = config_.caFile.empty() ? nullptr : config_.caFile.c_str();
      const char* caPath = caFile ? nullptr : "/etc/ssl/certs";
      if (int rc = mosquitto_tls_set(mosq_, caFile, caPath, nullptr, nullptr, nullptr); rc != MOSQ_ERR_SUCCESS) {
        log(LogLevel::Error, std::string("a TLS nem állítható be: ") + mosquitto_strerror(rc));
        return false;
      }
      mosquitto_tls_opts_set(mosq_, SSL_VERIFY_PEER, nullptr, nullptr);
      mosquitto_tls_insecure_set(mosq_, false);
    }
    mosquitto_connect_callback_set(mosq_,
                                   [](mosquitto*, void* self, int rc) { static_cast<Loop*>(self)->onConnect(rc); });
    mosquitto_message_callback_set(
        mosq_, [](mosquitto*, void* self, const mosquitto_message* m) { static_cast<Loop*>(self)->onMessage(*m); });
    mosquitto_publish_callback_set(mosq_, [](mosquitto*, void* self, int mid) {
      if (mid == static_cast<Loop*>(self)->offlineMid_) static_cast<Loop*>(self)->offlineSent_ = true;
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int mid, int, const int*) {
      auto* loop = static_cast<Loop*>(self);
      if (mid == loop->subscribeMid_)
        loop->log(LogLevel::Info,
                  "kapcsolódva a brókerhez: " + endpoint(loop->config_) + " (" + loop->config_.clientId + ")");
    });
    mosquitto_log_callback_set(mosq_, [](mosquitto*, void* self, int level, const char* text) {
      if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) static_cast<Loop*>(self)->libraryError_ = text;
    });
    return true;
  }

  void connect() {
    libraryError_.clear();
    refusal_ = 0;
    int rc = mosquitto_connect_async(mosq_, config_.host.c_str(), config_.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
      lost(rc);
      return;
    }
    socketOpen_ = true;
    connectStarted_ = Clock::now();
  }

  void onConnect(int rc) {
    if (rc != 0) {
      refusal_ = rc;
      return;
    }
    connected_ = true;
    backoff_.reset();
    failureLogged_ = false;
    // Connected is told once the broker has taken the subscriptions: from then on no
    // command is missed.
    std::vector<std::string> patterns;
    for (const char* leaf : {"/+/set", "/+/+/+/set", "/+/clock/set", "/+/refresh"})
      patterns.push_back(config_.baseTopic + leaf);
    std::vector<char*> subs;
    for (std::string& p : patterns) subs.push_back(p.data());
    mosquitto_subscribe_multiple(mosq_, &subscribeMid_, static_cast<int>(subs.size()), subs.data(), kQos, 0, nullptr);
    publish(topics_.bridgeAvailability(), "online", true);
    for (const Message& m : bridgeDiscovery(topics_)) publish(m.topic, m.payload, true);
    // Everything anew: discovery, availability and the newest state of every device.
    published_.clear();
    const std::vector<DeviceView> all = devices_.snapshot();
    for (const DeviceView& d : all) {
      for (const Message& m : deviceDiscovery(topics_, d)) publish(m.topic, m.payload, true);
      publishDevice(d);
    }
    std::set<std::string> now;
    for (const DeviceView& d : all) now.insert(d.id);
    for (const std::string& id : known_)
      if (!now.count(id)) toForget_.insert(id);
    known_ = now;
    forgetGone();
    while (!unsentResults_.empty()) {
      publish(unsentResults_.front().topic, unsentResults_.front().payload, false);
      unsentResults_.pop_front();
    }
  }

  // Why the connection failed or ended, in words; how long to wait before the next try.
  void lost(int rc) {
    const bool wasConnected = connected_;
    connected_ = false;
    if (socketOpen_) mosquitto_disconnect(mosq_);
    socketOpen_ = false;
    std::string why;
    bool hopeless = false;
    if (refusal_ == 4 || refusal_ == 5) {
      // Mosquitto answers a wrong password with 5 (not authorised), others with 4.
      why = "a bróker elutasította a belépést: hibás felhasználónév vagy jelszó, vagy nincs jogosultság";
      hopeless = true;
    } else if (refusal_ != 0) {
      why = std::string("a bróker elutasította a belépést: ") + mosquitto_connack_string(refusal_);
      hopeless = true;
    } else if (rc == MOSQ_ERR_TLS) {
      why = "TLS-hiba: a bróker tanúsítványa nem ellenőrizhető a ca_file-lal, vagy nem a(z) " + config_.host +
            " névre szól";
      if (!libraryError_.empty()) why += " (" + libraryError_ + ")";
      hopeless = true;
    } else if (rc == MOSQ_ERR_ERRNO) {
      why = std::string("a kapcsolat nem jött létre vagy megszakadt: ") + std::strerror(errno);
    } else {
      why = std::string("a kapcsolat nem jött létre vagy megszakadt: ") + mosquitto_strerror(rc);
    }
    const int delay = hopeless ? backoff_.longest() : backoff_.next();
    nextAttempt_ = Clock::now() + std::chrono::seconds(delay);
    // The first failure after a connection is an error; repeats of the same go to debug.
    const std::string line = "nincs kapcsolat a brókerrel (" + endpoint(config_) + "): " + why + "; újra " +
                             std::to_string(delay) + " s múlva";
    if (wasConnected || !failureLogged_ || hopeless || why != lastFailure_)
      log(hopeless ? LogLevel::Error : LogLevel::Warning, line);
    else
      log(LogLevel::Debug, line);
    failureLogged_ = true;
    lastFailure_ = why;
  }

  void publish(const std::string& topic, const std::string& payload, bool retain, int* mid = nullptr) {
    mosquitto_publish(mosq_, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos, retain);
  }

  // --- Devices -----------------------------------------------------------------------

  void publishDevice(const DeviceView& d) {
    Published& p = published_[d.id];
    const int online = d.answering ? 1 : 0;
    if (p.availability != online) {
      publish(topics_.device(d.id, "availability"), online ? "online" : "offline", true);
      p.availability = online;
    }
    const nlohmann::ordered_json& state = d.state;
    nlohmann::ordered_json unchanged = state;
    unchanged.erase("polled_at");
    const std::string key = unchanged.dump();
    const auto now = Clock::now();
    if (key != p.state || p.at == Clock::time_point{} || now - p.at >= kStateRefresh) {
      publish(topics_.device(d.id, "state"), state.dump(), true);
      p.state = key;
      p.at = now;
    }
  }

  void forget(const std::string& id) {
    for (const std::string& topic : deviceDiscoveryTopics(topics_, id)) publish(topic, "", true);
    publish(topics_.device(id, "state"), "", true);
    publish(topics_.device(id, "availability"), "", true);
    published_.erase(id);
    log(LogLevel::Info, id + ": már nincs a beállításban, a témái törölve");
  }

  // The topics of devices that left the configuration are emptied once connected.
  void forgetGone() {
    for (const std::string& id : toForget_)
      if (!known_.count(id)) forget(id);
    toForget_.clear();
  }

  // Also finds devices that came or went with a new configuration, whoever said so.
  void devicesChanged(std::set<std::string> ids) {
    const std::vector<DeviceView> all = devices_.snapshot();
    views_.clear();
    std::set<std::string> now;
    for (const DeviceView& d : all) {
      views_[d.id] = d;
      now.insert(d.id);
    }
    for (const std::string& id : known_)
      if (!now.count(id)) {
        toForget_.insert(id);
        failQueue(id, "a mikrogép már nincs a beállításban");
      }
    for (const DeviceView& d : all)
      if (!known_.count(d.id)) {
        ids.insert(d.id);
        if (connected_)
          for (const Message& m : deviceDiscovery(topics_, d)) publish(m.topic, m.payload, true);
      }
    known_ = now;
    if (!connected_) return;
    forgetGone();
    for (const DeviceView& d : all)
      if (ids.count(d.id)) publishDevice(d);
  }

  // --- Commands ----------------------------------------------------------------------

  void onMessage(const mosquitto_message& m) {
    const std::string topic = m.topic ? m.topic : "";
    const std::string prefix = config_.baseTopic + "/";
    if (topic.rfind(prefix, 0) != 0) return;
    const std::string rest = topic.substr(prefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return;
    const std::string id = rest.substr(0, slash), name = rest.substr(slash + 1);
    if (!isCommandName(name)) return;
    if (!views_.count(id) && !known_.count(id)) {
      log(LogLevel::Debug, "parancs ismeretlen mikrogépnek: " + topic);
      return;
    }
    if (m.retain) {
      log(LogLevel::Warning, "megőrzött (retained) parancs a(z) " + topic + " témán: nem hajtom végre");
      answer(id, name, {false, "megőrzött (retained) parancsot nem hajtok végre", currentSettings(id)});
      return;
    }
    const std::string_view payload(static_cast<const char*>(m.payload), static_cast<std::size_t>(m.payloadlen));
    ParsedCommand parsed = parseCommand(name, payload);
    if (!parsed.command) {
      log(LogLevel::Info, id + ": " + name + " elutasítva: " + parsed.error);
      answer(id, name, {false, parsed.error, currentSettings(id)});
      return;
    }
    Queue& q = queues_[id];
    if (q.waiting.size() >= kMaxWaiting) {
      answer(id, name, {false, "túl sok parancs vár erre a mikrogépre", currentSettings(id)});
      return;
    }
    q.waiting.push_back(std::move(*parsed.command));
    startNext(id);
  }

  std::optional<sets> currentSettings(const std::string& id) const {
    auto it = views_.find(id);
    return it == views_.end() ? std::nullopt : it->second.settings;
  }

  void startNext(const std::string& id) {
    Queue& q = queues_[id];
    while (!q.running && !q.waiting.empty()) {
      Command c = std::move(q.waiting.front());
      q.waiting.pop_front();
      if (c.kind == CommandKind::Settings) {
        // Checked first against the settings as last read (the commands before this one
        // included): a command the editor refuses sends nothing to the device.
        const std::optional<sets> current = currentSettings(id);
        if (!current) {
          answer(id, c.name, {false, "a mikrogép beállításai még nem ismertek (nem válaszolt)", std::nullopt});
          continue;
        }
        service::CheckedSettings checked = service::checkChange(c.change, *current);
        if (!checked.settings) {
          log(LogLevel::Info, id + ": " + c.name + " elutasítva: " + checked.error);
          answer(id, c.name, {false, checked.error, current});
          continue;
        }
      }
      q.running = true;
      devices_.run(id, c, [this, id, name = c.name](CommandOutcome o) {
        {
          std::lock_guard lock(inboxMutex_);
          outcomes_.push_back({id, name, std::move(o)});
        }
        wake();
      });
    }
  }

  void failQueue(const std::string& id, const std::string& why) {
    auto it = queues_.find(id);
    if (it == queues_.end()) return;
    for (const Command& c : it->second.waiting) answer(id, c.name, {false, why, std::nullopt});
    it->second.waiting.clear();
  }

  void answer(const std::string& id, const std::string& command, const CommandOutcome& o) {
    const std::string topic = topics_.device(id, "result"), payload = resultJson(command, o).dump();
    if (connected_)
      publish(topic, payload, false);
    else
      unsentResults_.push_back({topic, payload});
  }

  // --- The thread --------------------------------------------------------------------

  void takeInbox() {
    std::set<std::string> ids;
    std::vector<Outcome> outcomes;
    {
      std::lock_guard lock(inboxMutex_);
      ids.swap(changed_);
      outcomes.swap(outcomes_);
    }
    if (!ids.empty() || !outcomes.empty()) devicesChanged(std::move(ids));
    for (Outcome& o : outcomes) {
      answer(o.id, o.command, o.outcome);
      queues_[o.id].running = false;
      startNext(o.id);
    }
  }

  void run() {
    if (!setUp()) return;
    devicesChanged({""});
    nextAttempt_ = Clock::now();
    while (!stopping_) {
      if (!socketOpen_ && Clock::now() >= nextAttempt_) connect();
      int timeoutMs = 1000;
      pollfd fds[2] = {{wake_, POLLIN, 0}, {-1, 0, 0}};
      if (socketOpen_) {
        fds[1].fd = mosquitto_socket(mosq_);
        fds[1].events = static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0));
      } else {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextAttempt_ - Clock::now()).count();
        timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
      }
      poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs);
      if (fds[0].revents & POLLIN) {
        uint64_t n;
        [[maybe_unused]] ssize_t r = read(wake_, &n, sizeof n);
      }
      if (socketOpen_) {
        int rc = MOSQ_ERR_SUCCESS;
        if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) rc = mosquitto_loop_read(mosq_, 1);
        if (rc == MOSQ_ERR_SUCCESS && (fds[1].revents & POLLOUT)) rc = mosquitto_loop_write(mosq_, 1);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
        if (rc == MOSQ_ERR_SUCCESS && refusal_ != 0) rc = MOSQ_ERR_CONN_REFUSED;
        if (rc == MOSQ_ERR_SUCCESS && !connected_ && Clock::now() - connectStarted_ > kConnectTimeout) {
          libraryError_ = "időtúllépés";
          rc = MOSQ_ERR_TIMEOUT;
        }
        if (rc != MOSQ_ERR_SUCCESS) lost(rc);
      }
      takeInbox();
    }
    finish();
  }

  // "offline" on the bridge's availability, acknowledged or a second gone, then close.
  void finish() {
    if (connected_) {
      offlineSent_ = false;
      publish(topics_.bridgeAvailability(), "offline", true, &offlineMid_);
      const auto until = Clock::now() + std::chrono::seconds(1);
      while (!offlineSent_ && connected_ && Clock::now() < until) {
        pollfd p{mosquitto_socket(mosq_), static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0};
        poll(&p, 1, 50);
        int rc = MOSQ_ERR_SUCCESS;
        if (p.revents & (POLLIN | POLLERR | POLLHUP)) rc = mosquitto_loop_read(mosq_, 1);
        if (rc == MOSQ_ERR_SUCCESS && (p.revents & POLLOUT)) rc = mosquitto_loop_write(mosq_, 1);
        if (rc != MOSQ_ERR_SUCCESS) break;
      }
      log(LogLevel::Info, "kapcsolat a brókerrel lezárva");
    }
    if (socketOpen_) mosquitto_disconnect(mosq_);
    // Flush the DISCONNECT packet.
    if (mosquitto_socket(mosq_) >= 0) mosquitto_loop_write(mosq_, 1);
    connected_ = false;
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
  }

  const Config config_;
  Devices& devices_;
  LogSink log_;
  const Topics topics_;

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  int wake_ = -1;

  std::mutex inboxMutex_;
  std::set<std::string> changed_;  // "" for the list itself
  std::vector<Outcome> outcomes_;

  // Only the bridge's thread touches what follows.
  mosquitto* mosq_ = nullptr;
  bool socketOpen_ = false;
  int refusal_ = 0;  // the broker's CONNACK code when it refused
  std::string libraryError_;
  Backoff backoff_;
  Clock::time_point nextAttempt_, connectStarted_;
  bool failureLogged_ = false;
  std::string lastFailure_;
  int offlineMid_ = -1;
  int subscribeMid_ = -1;
  bool offlineSent_ = false;
  std::map<std::string, DeviceView> views_;
  std::set<std::string> known_;
  std::set<std::string> toForget_;
  std::map<std::string, Published> published_;
  std::map<std::string, Queue> queues_;
  std::deque<Message> unsentResults_;
};

Bridge::Bridge(Config config, Devices& devices, LogSink log)
    : loop_(std::make_unique<Loop>(std::move(config), devices, std::move(log))) {}

Bridge::~Bridge() = default;

void Bridge::stop() { loop_->stop(); }

bool Bridge::connected() const { return loop_->connected(); }

std::string Bridge::statusText() const { return connected() ? "broker connected" : "broker not connected"; }

}  // namespace mqtt
