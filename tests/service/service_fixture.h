// The service in this process against simulators on ptys (and ser2net), each in a
// folder of its own under one temporary directory; an observer records every snapshot.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "mikrogep-sim/ser2net_process.h"
#include "platform/clock.h"
#include "service/config.h"
#include "service/service.h"
#include "tools/sim_process.h"

namespace servicetest {

// Microseconds, as the snapshots' times are: a span such as 150 * kSecond compares directly with a
// difference of two of them.
constexpr int64_t kSecond = 1'000'000;

// Keeps the full history per device id. One mutex guards it, so snapshots may arrive on one thread
// while the test waits or reads on another.
class Recorder final : public service::StateObserver {
 public:
  void deviceUpdated(const service::DeviceSnapshot& s, bool) override {
    std::lock_guard<std::mutex> hold(mutex_);
    seen_[s.id].push_back(s);
    changed_.notify_all();
  }
  // Waits (generously bounded) until `done` holds for the snapshots of `id`.
  bool waitFor(const std::string& id, const std::function<bool(const std::vector<service::DeviceSnapshot>&)>& done,
               int seconds = 90) {
    // The predicate is tried before the first wait, so a snapshot that came before the call counts
    // too. An id not yet reported gets an empty history here, which `done` must accept. It runs
    // with the mutex held, so it must not call back into the recorder: that would deadlock.
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(seconds), [&] { return done(seen_[id]); });
  }
  // Looks at the newest snapshot at each wake-up; a status that has already given way to another
  // may be missed.
  bool waitForStatus(const std::string& id, service::DeviceStatus s, int seconds = 90) {
    return waitFor(
        id, [&](const auto& v) { return !v.empty() && v.back().status == s; }, seconds);
  }
  // Returns a copy made under the lock, so the caller can look through it while more snapshots
  // arrive.
  std::vector<service::DeviceSnapshot> of(const std::string& id) {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_[id];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<service::DeviceSnapshot>> seen_;
};

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() : logFile_(std::fopen((dir_ / "service.log").c_str(), "w")), log_(logFile_, service::LogLevel::Debug) {}
  ~ServiceTest() override {
    // The service logs through log_ into logFile_, so it has to be gone before the file is closed.
    service_.reset();
    std::fclose(logFile_);
  }

  // A simulator in folder `name` (its link: name/com2); the slave it serves.
  std::string startSimulator(const std::string& name, std::vector<std::string> args = {}) {
    std::filesystem::create_directories(dir_ / name);
    // The common arguments go in front, and the caller's own follow them on the command line.
    args.insert(args.begin(), {"--port", "2", "--seed", "7"});
    sims_[name] = std::make_unique<simtest::Simulator>(dir_ / name, args);
    return sims_[name]->waitReady();
  }
  // The name must have been started with startSimulator(): for an unknown one the map makes a null
  // entry, which is then dereferenced.
  simtest::Simulator& sim(const std::string& name) { return *sims_[name]; }
  std::string link(const std::string& name) { return dir_ / (name + "/com2"); }

  // Starts the service on the configuration text (written to lumvera.toml).
  void startService(const std::string& toml, const std::string& tracePath = {}) {
    dir_.write("lumvera.toml", toml);
    service::ConfigResult r = service::loadConfig(dir_ / "lumvera.toml");
    ASSERT_TRUE(r.config) << r.error;
    // A refused configuration ends this helper at the assertion above, not the test that called
    // it; service_ then stays as it was, null if nothing was started before.
    service_ =
        std::make_unique<service::Service>(log_, service::ServiceOptions{tracePath, "lumvera test serve"}, &recorder_);
    service_->start(std::move(*r.config));
  }

  // The log is read back through its name, so what stdio still buffers has to be flushed first.
  std::string logText() {
    std::fflush(logFile_);
    return dir_.read("service.log");
  }

  // The order of the members matters: the folder exists before the log file is opened in it and is
  // destroyed last, after the simulators that work in it.
  TempDir dir_;
  std::FILE* logFile_;
  service::Logger log_;
  Recorder recorder_;
  std::map<std::string, std::unique_ptr<simtest::Simulator>> sims_;
  std::unique_ptr<service::Service> service_;
};

// `extra` lands in the same TOML table, so its lines are keys of this device. It should end in a
// newline, so that texts of several devices can be joined. Values go in unescaped: a quote or
// backslash in them would break the file.
inline std::string device(const std::string& id, const std::string& port, const std::string& extra = {}) {
  return "[[device]]\nid = \"" + id + "\"\nport = \"" + port + "\"\n" + extra;
}

}  // namespace servicetest
