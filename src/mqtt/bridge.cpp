#include "mqtt/bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "mqtt/messages.h"
#include "platform/error.h"

namespace mqtt {
namespace {

using service::LogLevel;

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 30;
constexpr int kQos = 1;
// A connection that has not been accepted by then counts as failed.
constexpr int kConnectTimeoutSeconds = 10;
// The broker keeps the session this long after a connection is lost: a reconnect within
// it misses no acknowledged command; a new process starts clean anyway.
constexpr uint32_t kSessionExpirySeconds = 300;
// The broker is asked to send nothing larger: a command is at most kMaxPayload, and the
// library reads a whole message into memory before the bridge can look at its size.
// Commands up to this size are still answered ("too long").
constexpr uint32_t kMaxPacketBytes = 2 * 1024 * 1024;
// State is republished at least this often (or at the poll interval, if shorter).
constexpr int kStateRefreshSeconds = 600;
// Commands waiting for one device beyond the one running; more are refused at once.
constexpr std::size_t kMaxWaiting = 4;
// A connection the broker ends sooner than this after accepting it, twice in a row, is
// taken for a session taken over by another client with the same client_id: Mosquitto
// 2.0 closes the old connection without the DISCONNECT that would say so.
constexpr auto kShortLived = std::chrono::seconds(10);
// How long the bridge waits for the broker to take what it sends before it disconnects.
constexpr auto kFlushBound = std::chrono::seconds(1);

std::once_flag libraryInit;

std::string endpoint(const Config& c) {
  const bool v6 = c.host.find(':') != std::string::npos;
  return (c.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + c.host + "]" : c.host) + ":" + std::to_string(c.port);
}

bool sameBroker(const Config& a, const Config& b) { return a.host == b.host && a.port == b.port && a.tls == b.tls; }

// Anything that makes a new connection (and session) necessary.
bool sameConnection(const Config& a, const Config& b) {
  return sameBroker(a, b) && a.clientId == b.clientId && a.username == b.username && a.password == b.password &&
         a.caFile == b.caFile && a.baseTopic == b.baseTopic;
}

struct Destroy {
  void operator()(mosquitto* m) const { mosquitto_destroy(m); }
};
using Handle = std::unique_ptr<mosquitto, Destroy>;

struct FreeProperties {
  void operator()(mosquitto_property* p) const { mosquitto_property_free_all(&p); }
};
using Properties = std::unique_ptr<mosquitto_property, FreeProperties>;

struct Outcome {
  std::string id, command;
  CommandOutcome outcome;
};

// What other threads hand the bridge's thread. Shared with every callback the bridge
// gives out (a command's outcome, the change notices), so that a callback that runs
// after the bridge has gone finds it still there.
struct Inbox {
  Inbox() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Inbox() {
    if (wakeFd >= 0) close(wakeFd);
  }
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  void wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
  }
  void drain() const {
    uint64_t n;
    [[maybe_unused]] ssize_t r = read(wakeFd, &n, sizeof n);
  }

  std::mutex mutex;
  std::set<std::string> changed;  // "" for the list itself
  std::vector<Outcome> outcomes;
  std::optional<std::optional<Config>> config;  // a configuration to put in force
  const int wakeFd;
};

// A TCP connection to the broker made without blocking, before libmosquitto's own
// (blocking) connect, so that an unreachable broker never holds the bridge's thread.
class Probe {
 public:
  ~Probe() { reset(); }
  // errno on failure, 0 when under way.
  int start(const std::string& host, int port) {
    reset();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
      return rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
    int err = EHOSTUNREACH;
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
      fd_ = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd_ < 0) {
        err = errno;
        continue;
      }
      if (connect(fd_, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) break;
      err = errno;
      reset();
    }
    freeaddrinfo(found);
    return fd_ >= 0 ? 0 : err;
  }
  int fd() const { return fd_; }
  bool active() const { return fd_ >= 0; }
  // After the socket became writable: errno of the connect, 0 when it stands.
  int result() const {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
  }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

class Bridge::Loop {
 public:
  Loop(Devices& devices, LogSink log) : devices_(devices), log_(std::move(log)), inbox_(std::make_shared<Inbox>()) {
    std::call_once(libraryInit, [] { mosquitto_lib_init(); });
    devices_.observe([inbox = inbox_](const std::string& id) {
      {
        std::lock_guard lock(inbox->mutex);
        inbox->changed.insert(id);
      }
      inbox->wake();
    });
    thread_ = std::thread([this] { run(); });
  }

  ~Loop() { stop(); }

  void configure(std::optional<Config> config) {
    {
      std::lock_guard lock(inbox_->mutex);
      inbox_->config = std::move(config);
    }
    inbox_->wake();
  }

  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    inbox_->wake();
    thread_.join();
    devices_.observe({});
  }

  bool connected() const { return connected_; }

  std::string statusText() const {
    std::lock_guard lock(statusMutex_);
    if (connected_) return "broker connected" + (refusalNote_.empty() ? std::string() : "; " + refusalNote_);
    return "broker not connected" + (statusWhy_.empty() ? std::string() : " (" + statusWhy_ + ")");
  }

 private:
  struct Published {
    std::string state;     // the last state sent, without its poll time
    std::string polledAt;  // the poll time it carried
    bool stale = false;    // sent by the timer, with no poll since the one before
    std::string discovery;
    Clock::time_point at;
    int availability = -1;  // -1 none sent, 0 offline, 1 online
  };
  struct Queue {
    std::deque<Command> waiting;
    bool running = false;
  };
  // Topics of an earlier configuration still to be emptied on this broker.
  struct Leftover {
    Topics topics;
    std::set<std::string> ids;
  };
  enum class Phase { idle, probing, connecting, connected };

  void log(LogLevel level, const std::string& line) {
    if (log_) log_(level, "mqtt: " + line);
  }

  void setStatus(std::string why) {
    std::lock_guard lock(statusMutex_);
    statusWhy_ = std::move(why);
  }

  // What the broker refuses stays in the status while connected: a bridge that Home
  // Assistant never hears of still looks connected otherwise.
  void noteRefusals() {
    auto more = [](std::size_t n) { return n > 1 ? " and " + std::to_string(n - 1) + " more" : std::string(); };
    std::string note;
    if (!refusedSubscriptions_.empty())
      note = "subscription to " + refusedSubscriptions_.front() + more(refusedSubscriptions_.size()) + " refused";
    if (!firstRefusedTopic_.empty())
      note += (note.empty() ? "" : "; ") + std::string("the broker refuses publishing to ") + firstRefusedTopic_ +
              more(refusedTopics_.size());
    std::lock_guard lock(statusMutex_);
    refusalNote_ = std::move(note);
  }

  // The one error path of the library's calls; errno is taken before anything else runs.
  bool check(int rc, const std::string& what) {
    const int err = errno;
    if (rc == MOSQ_ERR_SUCCESS) return true;
    log(LogLevel::Error, what + ": " + errorText(rc, err));
    return false;
  }

  static std::string errorText(int rc, int err) {
    if (rc == MOSQ_ERR_ERRNO) return platform::systemReason(err);
    return mosquitto_strerror(rc);
  }

  // --- The connection ----------------------------------------------------------------

  Handle makeHandle(const Config& c, bool cleanStart) {
    Handle h(mosquitto_new(c.clientId.c_str(), cleanStart, this));
    if (!h) {
      log(LogLevel::Error, "a kliens nem hozható létre: " + platform::systemReason(errno));
      return h;
    }
    mosquitto* m = h.get();
    if (!check(mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, v5_ ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311),
               "az MQTT-változat nem állítható be"))
      return nullptr;
    // Each command and state is a small packet of its own: sent at once, not held back
    // for the acknowledgement of the one before (40 ms and more with delayed ACKs).
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
    if (!c.username.empty() &&
        !check(mosquitto_username_pw_set(m, c.username.c_str(), c.password.empty() ? nullptr : c.password.c_str()),
               "a felhasználónév nem állítható be"))
      return nullptr;
    const std::string offline = "offline";
    if (!check(mosquitto_will_set(m, topics_.bridgeAvailability().c_str(), static_cast<int>(offline.size()),
                                  offline.data(), kQos, true),
               "az utolsó üzenet (will) nem állítható be"))
      return nullptr;
    if (c.tls) {
      const char* caFile = c.caFile.empty() ? nullptr : c.caFile.c_str();
      const char* caPath = caFile ? nullptr : "/etc/ssl/certs";
      if (!check(mosquitto_tls_set(m, caFile, caPath, nullptr, nullptr, nullptr), "a TLS nem állítható be") ||
          !check(mosquitto_tls_opts_set(m, SSL_VERIFY_PEER, nullptr, nullptr), "a TLS nem állítható be") ||
          !check(mosquitto_tls_insecure_set(m, false), "a TLS nem állítható be"))
        return nullptr;
    }
    mosquitto_connect_v5_callback_set(m, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
      static_cast<Loop*>(self)->onConnect(rc);
    });
    mosquitto_disconnect_v5_callback_set(m, [](mosquitto*, void* self, int rc, const mosquitto_property*) {
      // Reason codes of the broker's DISCONNECT are 128 and above; below are the
      // library's own.
      if (rc >= 128) static_cast<Loop*>(self)->disconnectReason_ = rc;
    });
    mosquitto_message_v5_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* msg,
                                            const mosquitto_property*) { static_cast<Loop*>(self)->onMessage(*msg); });
    mosquitto_publish_v5_callback_set(m, [](mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
      static_cast<Loop*>(self)->onPublished(mid, reason);
    });
    mosquitto_subscribe_v5_callback_set(
        m, [](mosquitto*, void* self, int mid, int count, const int* granted, const mosquitto_property*) {
          static_cast<Loop*>(self)->onSubscribed(mid, count, granted);
        });
    mosquitto_log_callback_set(m, [](mosquitto* mosq, void* self, int level, const char* text) {
      if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) static_cast<Loop*>(self)->onLibraryError(mosq, text);
    });
    return h;
  }

  // A failed TLS handshake: which check failed, while the connection is still there.
  // libmosquitto checks the broker's name itself and says so only in its log; OpenSSL
  // then gives the unspecified verification error.
  void onLibraryError(mosquitto* mosq, const char* text) {
    libraryError_ = text;
    if (std::strstr(text, "host name verification failed")) nameMismatch_ = true;
    if (auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(mosq))) {
      const long v = SSL_get_verify_result(ssl);
      if (v != X509_V_OK) tlsVerify_ = v;
    }
  }

  void startConnect() {
    const Config& c = *config_;
    libraryError_.clear();
    tlsVerify_ = X509_V_OK;
    nameMismatch_ = false;
    refusal_ = 0;
    disconnectReason_ = 0;
    connectStarted_ = Clock::now();
    if (resume_) {
      // The broker answered a moment ago.
      resume_ = false;
      connectNow();
      return;
    }
    if (int err = probe_.start(c.host, c.port); err != 0) {
      savedErrno_ = err;
      lost(MOSQ_ERR_ERRNO);
      return;
    }
    phase_ = Phase::probing;
  }

  // The broker answers: libmosquitto's connect now returns at once.
  void probed() {
    const int err = probe_.result();
    probe_.reset();
    if (err != 0) {
      savedErrno_ = err;
      lost(MOSQ_ERR_ERRNO);
      return;
    }
    connectNow();
  }

  void connectNow() {
    const Config& c = *config_;
    // A process starts clean: nothing queued for an earlier one runs. Reconnects of this
    // process take up its session again.
    mosq_ = makeHandle(c, !sessionStarted_);
    if (!mosq_) {
      phase_ = Phase::idle;
      nextAttempt_ = Clock::now() + std::chrono::seconds(backoff_.longest());
      return;
    }
    Properties props;
    if (v5_) {
      mosquitto_property* p = nullptr;
      if (!check(mosquitto_property_add_int32(&p, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessionExpirySeconds),
                 "a munkamenet élettartama nem állítható be") ||
          !check(mosquitto_property_add_int32(&p, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxPacketBytes),
                 "a legnagyobb csomagméret nem állítható be")) {
        mosquitto_property_free_all(&p);
        lost(MOSQ_ERR_NOMEM);
        return;
      }
      props.reset(p);
    }
    const int rc =
        mosquitto_connect_bind_v5(mosq_.get(), c.host.c_str(), c.port, kKeepAliveSeconds, nullptr, props.get());
    savedErrno_ = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
      lost(rc);
      return;
    }
    phase_ = Phase::connecting;
  }

  void onConnect(int rc) {
    if (rc != 0) {
      refusal_ = rc;
      return;
    }
    if (!sessionStarted_) {
      // The clean start has dropped whatever an earlier process left queued. The broker
      // keeps a session across its own restart only for a connection that resumes one
      // (Mosquitto 2.0), so the bridge resumes it at once.
      sessionStarted_ = true;
      resume_ = true;
      return;
    }
    phase_ = Phase::connected;
    // Refusals are told anew for each connection (an ACL may have changed meanwhile).
    firstRefusedTopic_.clear();
    noteRefusals();
    connected_ = true;
    connectedAt_ = Clock::now();
    sessionStarted_ = true;
    backoff_.reset();
    failureLogged_ = false;
    setStatus("");
    // Connected is told once the broker has taken the subscriptions: from then on no
    // command is missed. With MQTT 5 a retained command keeps its flag even when it is
    // published while the bridge is connected, so it is always refused.
    std::vector<std::string> patterns;
    for (const char* leaf : {"/+/set", "/+/+/+/set", "/+/clock/set", "/+/refresh"})
      patterns.push_back(config_->baseTopic + leaf);
    subscribed_ = patterns;
    std::vector<char*> subs;
    for (std::string& p : patterns) subs.push_back(p.data());
    check(mosquitto_subscribe_multiple(mosq_.get(), &subscribeMid_, static_cast<int>(subs.size()), subs.data(), kQos,
                                       v5_ ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0, nullptr),
          "a feliratkozás nem sikerült");
    if (leftover_) {
      clearTopics(leftover_->topics, leftover_->ids);
      leftover_.reset();
    }
    publish(topics_.bridgeAvailability(), "online", true);
    for (const Message& m : bridgeDiscovery(topics_)) publish(m.topic, m.payload, true);
    // Everything anew: discovery, availability and the newest state of every device.
    published_.clear();
    for (DeviceView& d : devices_.snapshot()) {
      known_.insert(d.id);
      views_[d.id] = std::move(d);
    }
    for (const auto& [id, d] : views_) publishDevice(d);
    forgetGone();
    while (!unsentResults_.empty()) {
      publish(unsentResults_.front().topic, unsentResults_.front().payload, false);
      unsentResults_.pop_front();
    }
  }

  void onSubscribed(int mid, int count, const int* granted) {
    if (mid != subscribeMid_) return;
    bool all = true;
    refusedSubscriptions_.clear();
    for (int i = 0; i < count && i < static_cast<int>(subscribed_.size()); ++i)
      if (granted[i] >= 128) {
        all = false;
        refusedSubscriptions_.push_back(subscribed_[static_cast<std::size_t>(i)]);
        log(LogLevel::Error, "a bróker elutasította a feliratkozást a(z) " + subscribed_[static_cast<std::size_t>(i)] +
                                 " témára" + (v5_ ? std::string(": ") + mosquitto_reason_string(granted[i]) : "") +
                                 "; az ide küldött parancsok nem érkeznek meg");
      }
    noteRefusals();
    log(all ? LogLevel::Info : LogLevel::Warning, "kapcsolódva a brókerhez: " + endpoint(*config_) + " (" +
                                                      config_->clientId + (v5_ ? ", MQTT 5)" : ", MQTT 3.1.1)"));
  }

  void onPublished(int mid, int reason) {
    auto it = inflight_.find(mid);
    if (it == inflight_.end()) return;
    const std::string topic = it->second;
    inflight_.erase(it);
    if (reason < 128) return;
    if (firstRefusedTopic_.empty()) {
      firstRefusedTopic_ = topic;
      noteRefusals();
    }
    if (refusedTopics_.count(topic)) return;
    refusedTopics_.insert(topic);
    log(LogLevel::Error,
        "a bróker nem engedi a közzétételt a(z) " + topic + " témán: " + mosquitto_reason_string(reason));
  }

  // Why the connection failed or ended, in words; how long to wait before the next try.
  void lost(int rc) {
    const int err = rc == MOSQ_ERR_ERRNO ? savedErrno_ : 0;
    const bool wasConnected = connected_;
    const bool quick = wasConnected && rc == MOSQ_ERR_CONN_LOST && Clock::now() - connectedAt_ < kShortLived;
    quickLosses_ = quick ? quickLosses_ + 1 : 0;
    connected_ = false;
    probe_.reset();
    if (mosq_ && phase_ != Phase::probing) mosquitto_disconnect(mosq_.get());
    mosq_.reset();
    phase_ = Phase::idle;
    inflight_.clear();
    const Config& c = *config_;
    std::string why, status;
    bool hopeless = false, again = false;
    if (v5_ && refusal_ == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION) {
      // A broker of MQTT 3.1.1 only: the bridge works, with less.
      v5_ = false;
      log(LogLevel::Warning,
          "a bróker (" + endpoint(c) +
              ") nem beszél MQTT 5-öt, MQTT 3.1.1-gyel kapcsolódom; így a kapcsolat alatt érkező megőrzött "
              "(retained) parancsot nem ismerem fel, a bróker nem szól, ha nem engedi a közzétételt, "
              "vagy ha egy másik kliens átveszi a munkamenetet");
      again = true;
    } else if (disconnectReason_ == MQTT_RC_SESSION_TAKEN_OVER || quickLosses_ >= 2) {
      why = std::string(disconnectReason_ ? "a"
                                          : "a bróker újra meg újra röviddel a belépés után bontotta a "
                                            "kapcsolatot: valószínűleg a") +
            " munkamenetet átvette egy másik kliens ugyanazzal a client_id-val: " + c.clientId + " (nem harcolok érte)";
      quickLosses_ = 0;
      status = "session taken over by another client with client_id " + c.clientId;
      hopeless = true;
    } else if (disconnectReason_ != 0) {
      why = std::string("a bróker bontotta a kapcsolatot: ") + mosquitto_reason_string(disconnectReason_);
    } else if (refusal_ == 4 || refusal_ == 5 || refusal_ == MQTT_RC_BAD_USERNAME_OR_PASSWORD ||
               refusal_ == MQTT_RC_NOT_AUTHORIZED) {
      // Mosquitto answers a wrong password with "not authorised", others with 4 (134).
      why = "a bróker elutasította a belépést: hibás felhasználónév vagy jelszó, vagy nincs jogosultság";
      hopeless = true;
    } else if (refusal_ != 0) {
      why = std::string("a bróker elutasította a belépést: ") +
            (v5_ ? mosquitto_reason_string(refusal_) : mosquitto_connack_string(refusal_));
      hopeless = true;
    } else if (rc == MOSQ_ERR_TLS) {
      why = tlsWords(c);
      hopeless = true;
    } else if (rc == MOSQ_ERR_TIMEOUT) {
      why = "időtúllépés: a bróker " + std::to_string(kConnectTimeoutSeconds) + " s alatt nem fogadta el a kapcsolatot";
    } else {
      why = "a kapcsolat nem jött létre vagy megszakadt: " + errorText(rc, err);
      // The one taken over from: Mosquitto 2.0 says nothing, but the connection it gets
      // back at once is taken soon again.
      if (quick)
        why +=
            " (röviddel a belépés után: talán egy másik kliens kapcsolódott ugyanazzal a client_id-val: " + c.clientId +
            ")";
    }
    if (again) {
      nextAttempt_ = Clock::now();
      return;
    }
    const int delay = hopeless ? backoff_.longest() : backoff_.next();
    nextAttempt_ = Clock::now() + std::chrono::seconds(delay);
    setStatus(status.empty() ? why : status);
    // The first failure after a connection is an error; repeats of the same go to debug.
    const std::string line =
        "nincs kapcsolat a brókerrel (" + endpoint(c) + "): " + why + "; újra " + std::to_string(delay) + " s múlva";
    if (wasConnected || !failureLogged_ || hopeless || why != lastFailure_)
      log(hopeless ? LogLevel::Error : LogLevel::Warning, line);
    else
      log(LogLevel::Debug, line);
    failureLogged_ = true;
    lastFailure_ = why;
  }

  std::string tlsWords(const Config& c) const {
    std::string why;
    if (nameMismatch_ || tlsVerify_ == X509_V_ERR_HOSTNAME_MISMATCH || tlsVerify_ == X509_V_ERR_IP_ADDRESS_MISMATCH)
      why = "TLS-hiba: a bróker tanúsítványa nem a(z) " + c.host + " névre szól";
    else if (tlsVerify_ != X509_V_OK)
      why = "TLS-hiba: a bróker tanúsítványa nem ellenőrizhető " +
            (c.caFile.empty() ? std::string("a rendszer tanúsítványaival") : "a(z) " + c.caFile + " fájllal") + " (" +
            X509_verify_cert_error_string(tlsVerify_) + ")";
    else
      why = "TLS-hiba" + (libraryError_.empty() ? std::string() : ": " + libraryError_);
    return why;
  }

  void publish(const std::string& topic, const std::string& payload, bool retain) {
    if (!connected_) return;
    int mid = 0;
    const int rc = mosquitto_publish(mosq_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     kQos, retain);
    if (check(rc, "a közzététel nem sikerült a(z) " + topic + " témán")) inflight_[mid] = topic;
  }

  // Runs the connection until what was sent is acknowledged, the connection ends or the
  // bound passes.
  void flush() {
    const auto until = Clock::now() + kFlushBound;
    while (connected_ && !inflight_.empty() && Clock::now() < until) {
      pollfd p{mosquitto_socket(mosq_.get()),
               static_cast<short>(POLLIN | (mosquitto_want_write(mosq_.get()) ? POLLOUT : 0)), 0};
      poll(&p, 1, 50);
      int rc = MOSQ_ERR_SUCCESS;
      if (p.revents & (POLLIN | POLLERR | POLLHUP)) rc = mosquitto_loop_read(mosq_.get(), 1);
      if (rc == MOSQ_ERR_SUCCESS && (p.revents & POLLOUT)) rc = mosquitto_loop_write(mosq_.get(), 1);
      if (rc != MOSQ_ERR_SUCCESS) break;
    }
  }

  // A DISCONNECT the broker takes as normal (no last will), sent out.
  void closeConnection() {
    if (!mosq_) return;
    if (phase_ != Phase::probing) {
      mosquitto_disconnect(mosq_.get());
      if (mosquitto_socket(mosq_.get()) >= 0) mosquitto_loop_write(mosq_.get(), 1);
    }
    mosq_.reset();
    probe_.reset();
    phase_ = Phase::idle;
    connected_ = false;
    inflight_.clear();
  }

  // --- Configuration -----------------------------------------------------------------

  void applyConfig(std::optional<Config> next) {
    if (next == config_) return;
    if (config_ && next && sameConnection(*config_, *next) && config_->discoveryPrefix == next->discoveryPrefix) {
      config_ = std::move(next);
      return;
    }
    const bool topicsMove = config_ && (!next || config_->baseTopic != next->baseTopic ||
                                        config_->discoveryPrefix != next->discoveryPrefix);
    if (config_ && connected_) {
      if (topicsMove && next) {
        clearTopics(topics_, known_);
      } else {
        publish(topics_.bridgeAvailability(), "offline", true);
      }
      flush();
      log(LogLevel::Info, "kapcsolat a brókerhez lezárva (új beállítások)");
      closeConnection();
    } else if (config_) {
      closeConnection();
      // Not connected now: emptied once connected to the same broker again.
      if (topicsMove && next && sameBroker(*config_, *next)) leftover_ = Leftover{topics_, known_};
    }
    const bool newBroker = !config_ || !next || !sameBroker(*config_, *next);
    config_ = std::move(next);
    published_.clear();
    refusedTopics_.clear();
    firstRefusedTopic_.clear();
    refusedSubscriptions_.clear();
    noteRefusals();
    if (newBroker) v5_ = true;
    if (!config_) {
      setStatus("");
      return;
    }
    topics_ = Topics{config_->baseTopic, config_->discoveryPrefix};
    // A new configuration starts a new session, as a new process would.
    sessionStarted_ = false;
    resume_ = false;
    backoff_.reset();
    failureLogged_ = false;
    nextAttempt_ = Clock::now();
  }

  // Empties every retained message under `topics` of the bridge and of `ids`.
  void clearTopics(const Topics& topics, const std::set<std::string>& ids) {
    for (const std::string& id : ids) {
      for (const std::string& topic : deviceDiscoveryTopics(topics, id)) publish(topic, "", true);
      publish(topics.device(id, "state"), "", true);
      publish(topics.device(id, "availability"), "", true);
    }
    for (const Message& m : bridgeDiscovery(topics)) publish(m.topic, "", true);
    publish(topics.bridgeAvailability(), "", true);
  }

  // --- Devices -----------------------------------------------------------------------

  void publishDevice(const DeviceView& d) {
    Published& p = published_[d.id];
    std::string discovery;
    for (const Message& m : deviceDiscovery(topics_, d)) discovery += m.topic + "\n" + m.payload + "\n";
    if (discovery != p.discovery) {
      for (const Message& m : deviceDiscovery(topics_, d)) publish(m.topic, m.payload, true);
      p.discovery = discovery;
    }
    const int online = d.answering ? 1 : 0;
    if (p.availability != online) {
      publish(topics_.device(d.id, "availability"), online ? "online" : "offline", true);
      p.availability = online;
    }
    const nlohmann::ordered_json state = publishedState(d.state);
    nlohmann::ordered_json unchanged = state;
    unchanged.erase("polled_at");
    const std::string key = unchanged.dump();
    const std::string polledAt = state.contains("polled_at") ? state["polled_at"].dump() : "";
    const auto now = Clock::now();
    // A poll's state goes out with it, unless the one before went out less than half an
    // interval ago (and was itself a poll's), so no poll waits for the timer.
    const bool newPoll = polledAt != p.polledAt;
    if (key != p.state || p.at == Clock::time_point{} || now - p.at >= timerOf(d) ||
        (newPoll && (p.stale || now - p.at >= intervalOf(d) / 2))) {
      publish(topics_.device(d.id, "state"), state.dump(), true);
      p.stale = !newPoll;
      p.state = key;
      p.polledAt = polledAt;
      p.at = now;
    }
  }

  // How often a state goes out, changed or not: with each poll, or every ten minutes
  // where polls are further apart.
  static Clock::duration intervalOf(const DeviceView& d) {
    return std::chrono::seconds(std::clamp(d.pollSeconds, 1, kStateRefreshSeconds));
  }
  // The timer's bound. While polls come often enough they carry the state, and the timer
  // only stands in for one that is late (polls move by up to half an interval to probe
  // the clock) rather than send a stale state just before it.
  static Clock::duration timerOf(const DeviceView& d) {
    return d.pollSeconds <= kStateRefreshSeconds ? intervalOf(d) * 3 / 2 : intervalOf(d);
  }

  // The timer: each state at least every ten minutes, changed or not.
  void refreshDue() {
    if (!connected_) return;
    const auto now = Clock::now();
    for (const auto& [id, d] : views_) {
      auto it = published_.find(id);
      if (it == published_.end() || now - it->second.at >= timerOf(d)) publishDevice(d);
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

  // The views of the devices named in `ids`, or of all; only a change of the list itself
  // ("" in `ids`) lets a device go, so a list caught half-way through a reload loses none.
  void devicesChanged(const std::set<std::string>& ids) {
    const std::vector<DeviceView> all = devices_.snapshot();
    const bool list = ids.count("") > 0;
    std::set<std::string> now;
    for (const DeviceView& d : all) now.insert(d.id);
    if (list) {
      for (const std::string& id : known_)
        if (!now.count(id)) {
          toForget_.insert(id);
          views_.erase(id);
          failQueue(id, "a mikrogép már nincs a beállításban");
        }
      known_ = now;
    }
    for (const DeviceView& d : all) {
      const bool fresh = !known_.count(d.id);
      if (fresh) known_.insert(d.id);
      views_[d.id] = d;
      if (connected_ && (fresh || list || ids.count(d.id))) publishDevice(d);
    }
    if (connected_) forgetGone();
  }

  // --- Commands ----------------------------------------------------------------------

  void onMessage(const mosquitto_message& m) {
    const std::string topic = m.topic ? m.topic : "";
    const std::string prefix = config_->baseTopic + "/";
    if (topic.rfind(prefix, 0) != 0) return;
    const std::string rest = topic.substr(prefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos) return;
    const std::string id = rest.substr(0, slash), name = rest.substr(slash + 1);
    if (!isCommandName(name)) return;
    if (!views_.count(id)) {
      log(LogLevel::Info, "parancs ismeretlen mikrogépnek: " + topic);
      answer(id, name, {false, "nincs ilyen mikrogép a beállításban: " + id, std::nullopt});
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
      // The outcome goes to the inbox, which lives as long as the last callback holding it.
      devices_.run(id, c, [inbox = inbox_, id, name = c.name](CommandOutcome o) {
        {
          std::lock_guard lock(inbox->mutex);
          inbox->outcomes.push_back({id, name, std::move(o)});
        }
        inbox->wake();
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
    if (!config_) return;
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
    std::optional<std::optional<Config>> config;
    {
      std::lock_guard lock(inbox_->mutex);
      ids.swap(inbox_->changed);
      outcomes.swap(inbox_->outcomes);
      config.swap(inbox_->config);
    }
    if (config) applyConfig(std::move(*config));
    if (!ids.empty() || !outcomes.empty()) devicesChanged(ids);
    for (Outcome& o : outcomes) {
      answer(o.id, o.command, o.outcome);
      queues_[o.id].running = false;
      startNext(o.id);
    }
  }

  void step() {
    if (phase_ == Phase::idle && config_ && Clock::now() >= nextAttempt_) startConnect();
    int timeoutMs = 1000;
    pollfd fds[2] = {{inbox_->wakeFd, POLLIN, 0}, {-1, 0, 0}};
    if (phase_ == Phase::probing) {
      fds[1] = {probe_.fd(), POLLOUT, 0};
    } else if (phase_ != Phase::idle) {
      fds[1].fd = mosquitto_socket(mosq_.get());
      fds[1].events = static_cast<short>(POLLIN | (mosquitto_want_write(mosq_.get()) ? POLLOUT : 0));
    } else if (config_) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextAttempt_ - Clock::now()).count();
      timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
    }
    poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs);
    if (fds[0].revents & POLLIN) inbox_->drain();
    const bool late =
        phase_ != Phase::connected && Clock::now() - connectStarted_ > std::chrono::seconds(kConnectTimeoutSeconds);
    if (phase_ == Phase::probing) {
      if (fds[1].revents)
        probed();
      else if (late)
        lost(MOSQ_ERR_TIMEOUT);
    } else if (phase_ != Phase::idle) {
      int rc = MOSQ_ERR_SUCCESS;
      if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) rc = mosquitto_loop_read(mosq_.get(), 1);
      savedErrno_ = errno;
      if (rc == MOSQ_ERR_SUCCESS && (fds[1].revents & POLLOUT)) {
        rc = mosquitto_loop_write(mosq_.get(), 1);
        savedErrno_ = errno;
      }
      if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_.get());
      if (rc == MOSQ_ERR_SUCCESS && refusal_ != 0) rc = MOSQ_ERR_CONN_REFUSED;
      if (rc == MOSQ_ERR_SUCCESS && late) rc = MOSQ_ERR_TIMEOUT;
      if (rc != MOSQ_ERR_SUCCESS) {
        resume_ = false;
        lost(rc);
      } else if (resume_ && phase_ == Phase::connecting) {
        closeConnection();
        nextAttempt_ = Clock::now();
      }
    }
    takeInbox();
    refreshDue();
  }

  void run() {
    // The devices as they are now, before the first connection.
    devicesChanged({""});
    while (!stopping_) step();
    finish();
  }

  // "offline" on the bridge's availability, acknowledged or a second gone, then close.
  void finish() {
    if (connected_) {
      publish(topics_.bridgeAvailability(), "offline", true);
      flush();
      log(LogLevel::Info, "kapcsolat a brókerrel lezárva");
    }
    closeConnection();
  }

  Devices& devices_;
  const LogSink log_;
  const std::shared_ptr<Inbox> inbox_;

  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  mutable std::mutex statusMutex_;
  std::string statusWhy_;
  std::string refusalNote_;  // what the broker refuses, while connected

  // Only the bridge's thread touches what follows.
  std::optional<Config> config_;
  Topics topics_;
  Handle mosq_;
  Probe probe_;
  Phase phase_ = Phase::idle;
  bool v5_ = true;               // false once the broker turned MQTT 5 down
  bool sessionStarted_ = false;  // a connection of this configuration was accepted
  bool resume_ = false;          // the clean start is done: resume its session at once
  int refusal_ = 0;              // the broker's CONNACK code when it refused
  int disconnectReason_ = 0;     // the reason of the broker's DISCONNECT
  int savedErrno_ = 0;
  int quickLosses_ = 0;  // connections in a row the broker ended soon after accepting them
  Clock::time_point connectedAt_;
  long tlsVerify_ = X509_V_OK;
  bool nameMismatch_ = false;  // the library found the certificate made out to another name
  std::string libraryError_;
  Backoff backoff_;
  Clock::time_point nextAttempt_, connectStarted_;
  bool failureLogged_ = false;
  std::string lastFailure_;
  int subscribeMid_ = -1;
  std::vector<std::string> subscribed_;
  std::map<int, std::string> inflight_;  // message id -> topic, until acknowledged
  std::set<std::string> refusedTopics_;  // told once each
  std::string firstRefusedTopic_;
  std::vector<std::string> refusedSubscriptions_;
  std::optional<Leftover> leftover_;
  std::map<std::string, DeviceView> views_;
  std::set<std::string> known_;
  std::set<std::string> toForget_;
  std::map<std::string, Published> published_;
  std::map<std::string, Queue> queues_;
  std::deque<Message> unsentResults_;
};

Bridge::Bridge(Devices& devices, LogSink log) : loop_(std::make_unique<Loop>(devices, std::move(log))) {}

Bridge::Bridge(Config config, Devices& devices, LogSink log) : Bridge(devices, std::move(log)) {
  configure(std::move(config));
}

Bridge::~Bridge() = default;

void Bridge::configure(std::optional<Config> config) { loop_->configure(std::move(config)); }

void Bridge::stop() { loop_->stop(); }

bool Bridge::connected() const { return loop_->connected(); }

std::string Bridge::statusText() const { return loop_->statusText(); }

}  // namespace mqtt
