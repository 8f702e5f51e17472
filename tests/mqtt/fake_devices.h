// The service as the bridge sees it, played by the test: device views it sets, and the
// commands the bridge hands over, answered at once.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mqtt/bridge.h"
#include "mqtt/device_view.h"

struct RunCall {
  std::string id;
  mqtt::CommandKind kind;
  sets settings;
};

class FakeDevices final : public mqtt::Devices {
 public:
  explicit FakeDevices(std::vector<mqtt::DeviceView> views) : views_(std::move(views)) {}

  std::vector<mqtt::DeviceView> snapshot() const override {
    std::lock_guard lock(mutex_);
    return views_;
  }
  void observe(std::function<void(const std::string&)> changed) override {
    std::lock_guard lock(mutex_);
    observer_ = std::move(changed);
  }
  void run(const std::string& id, const mqtt::Command& command,
           std::function<void(mqtt::CommandOutcome)> done) override {
    mqtt::CommandOutcome o;
    {
      std::lock_guard lock(mutex_);
      const mqtt::CommandKind kind = command.kind;
      sets settings{};
      for (const mqtt::DeviceView& v : views_)
        if (v.id == id && v.settings && kind == mqtt::CommandKind::Settings)
          settings = service::checkChange(command.change, *v.settings).settings.value_or(*v.settings);
      runs_.push_back({id, kind, settings});
      changed_.notify_all();
      o.ok = !failing_;
      o.error = failing_ ? "Timeout! Ellenőrizze a helyes öszzeköttetést!" : "";
      for (mqtt::DeviceView& v : views_)
        if (v.id == id) {
          if (o.ok && kind == mqtt::CommandKind::Settings) v.settings = settings;
          o.settings = v.settings;
        }
      if (holding_) {
        held_.emplace_back(std::move(done), o);
        return;
      }
    }
    done(o);
  }

  // Commands are kept running (their outcome not told) until release(), as a worker in
  // the middle of a slow exchange does.
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Tells every held outcome, whoever is still there to hear it, and stops holding.
  void release() {
    std::vector<std::pair<std::function<void(mqtt::CommandOutcome)>, mqtt::CommandOutcome>> held;
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
      held.swap(held_);
    }
    for (auto& [done, o] : held) done(o);
  }

  // Replaces one device's view (or adds it) and tells the bridge.
  void update(const mqtt::DeviceView& view) {
    std::function<void(const std::string&)> observer;
    bool existed = false;
    {
      std::lock_guard lock(mutex_);
      for (mqtt::DeviceView& v : views_)
        if (v.id == view.id) v = view, existed = true;
      if (!existed) views_.push_back(view);
      observer = observer_;
    }
    // A device not seen before is a change of the list.
    if (observer) observer(existed ? view.id : "");
  }
  // A new configuration without the device.
  void remove(const std::string& id) {
    std::function<void(const std::string&)> observer;
    {
      std::lock_guard lock(mutex_);
      std::erase_if(views_, [&](const mqtt::DeviceView& v) { return v.id == id; });
      observer = observer_;
    }
    if (observer) observer("");
  }
  void failCommands(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }

  std::vector<RunCall> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  bool waitForRuns(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return runs_.size() >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<mqtt::DeviceView> views_;
  std::function<void(const std::string&)> observer_;
  std::vector<RunCall> runs_;
  bool failing_ = false;
  bool holding_ = false;
  std::vector<std::pair<std::function<void(mqtt::CommandOutcome)>, mqtt::CommandOutcome>> held_;
};

// The bridge's log lines, for a test to wait on.
class LogLines {
 public:
  mqtt::LogSink sink() {
    return [this](service::LogLevel level, const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back("<" + std::to_string(static_cast<int>(level)) + ">" + line);
      changed_.notify_all();
    };
  }
  // The first line holding `part` after `skip` such lines, or "" after the bound.
  std::string waitFor(const std::string& part, std::chrono::milliseconds bound = std::chrono::seconds(15),
                      std::size_t skip = 0) {
    std::unique_lock lock(mutex_);
    std::string found;
    changed_.wait_for(lock, bound, [&] {
      std::size_t seen = 0;
      for (const std::string& l : lines_)
        if (l.find(part) != std::string::npos && seen++ == skip) return found = l, true;
      return false;
    });
    return found;
  }
  std::string all() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const std::string& l : lines_) out += l + "\n";
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};
