// A plain MQTT client for the tests and benchmarks (libmosquitto, its own network
// thread): publishes, and keeps every message of its subscriptions, with the time it
// came, for the caller to wait on.
#pragma once

#include <mosquitto.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct Received {
  std::string topic;
  std::string payload;
  bool retained;
  std::chrono::steady_clock::time_point at;  // when it came
};

class TestClient {
 public:
  explicit TestClient(int port, const std::string& id = "lumvera-test-client") {
    mosquitto_lib_init();
    // `this` comes back as the callbacks' self argument, which is why the object cannot be copied.
    // The `true` asks for a clean session: the broker drops what it kept for this id.
    mosq_ = mosquitto_new(id.c_str(), true, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    // The callbacks are set before the connect, so the broker's first answer cannot come unseen.
    mosquitto_connect_callback_set(mosq_, [](mosquitto*, void* self, int rc) {
      auto* c = static_cast<TestClient*>(self);
      std::lock_guard lock(c->mutex_);
      c->connected_ = rc == 0;
      c->changed_.notify_all();
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
      auto* c = static_cast<TestClient*>(self);
      std::lock_guard lock(c->mutex_);
      ++c->subscribed_;
      c->changed_.notify_all();
    });
    mosquitto_publish_callback_set(mosq_, [](mosquitto*, void* self, int) {
      auto* c = static_cast<TestClient*>(self);
      std::lock_guard lock(c->mutex_);
      ++c->acknowledged_;
      c->changed_.notify_all();
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* c = static_cast<TestClient*>(self);
      std::lock_guard lock(c->mutex_);
      // Copied here, since the library frees the message once the callback returns. The length is
      // passed because a payload may hold zero bytes.
      c->messages_.push_back(
          {m->topic, std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
           m->retain, std::chrono::steady_clock::now()});
      c->changed_.notify_all();
    });
    mosquitto_connect(mosq_, "127.0.0.1", port, 30);
    mosquitto_loop_start(mosq_);
    // Gives up after ten seconds without an error; connected() tells the outcome.
    waitUntil([&] { return connected_; });
  }
  // The disconnect lets the network thread end and the unforced stop joins it. Only then may the
  // handle and the members go, as a callback could still use them.
  ~TestClient() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connected() {
    std::lock_guard lock(mutex_);
    return connected_;
  }

  // Subscribes and waits for the broker's answer.
  void subscribe(const std::string& pattern) {
    // The count is read before the request goes out; read afterwards, it could already include the
    // answer, and the wait would run to its bound.
    int before;
    {
      std::lock_guard lock(mutex_);
      before = subscribed_;
    }
    mosquitto_subscribe(mosq_, nullptr, pattern.c_str(), 1);
    waitUntil([&] { return subscribed_ > before; });
  }

  // QoS 1; waits for the broker's acknowledgement.
  bool publish(const std::string& topic, const std::string& payload, bool retain = false) {
    int before;
    {
      std::lock_guard lock(mutex_);
      before = acknowledged_;
    }
    if (mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain) !=
        MOSQ_ERR_SUCCESS)
      return false;
    // False when no acknowledgement comes within ten seconds, as when the send is refused.
    return waitUntil([&] { return acknowledged_ > before; });
  }

  // The first message on `topic` after the first `skip` ones, waiting up to `bound`.
  std::optional<Received> waitFor(const std::string& topic, std::size_t skip = 0,
                                  std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::optional<Received> found;
    waitUntil(
        [&] {
          // Counting starts anew at each wake-up. With topics a, b, a and skip 1, the first a
          // raises seen to 1, b is not counted, and the second a is the one found.
          std::size_t seen = 0;
          for (const Received& r : messages_)
            if (r.topic == topic && seen++ == skip) {
              found = r;
              return true;
            }
          return false;
        },
        bound);
    return found;
  }

  // The first message after the first `skip` ones that `match` accepts.
  std::optional<Received> waitForMatch(const std::function<bool(const Received&)>& match, std::size_t skip = 0,
                                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::optional<Received> found;
    waitUntil(
        [&] {
          std::size_t seen = 0;
          for (const Received& r : messages_)
            if (match(r) && seen++ == skip) {
              found = r;
              return true;
            }
          return false;
        },
        bound);
    return found;
  }

  std::vector<Received> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::size_t count(const std::string& topic) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Received& r : messages_) n += r.topic == topic;
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  template <class Pred>
  bool waitUntil(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    // The condition is tested under the lock before the first sleep and again after each wake-up,
    // so a change made before the call is not missed. The result is the condition's last value.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, pred);
  }

  mosquitto* mosq_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  int subscribed_ = 0;
  int acknowledged_ = 0;
  std::vector<Received> messages_;
};
