// One device's worker: a thread of its own that polls the device, keeps its clock and
// settings, and runs the commands given to it, opening the port only for each exchange
// so that the full-screen program and the commands can use the device in between.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/serial_line.h"
#include "service/clock_steps.h"
#include "service/commands.h"
#include "service/config.h"
#include "service/device_state.h"
#include "service/log.h"

namespace service {

struct WorkerEnv {
  Logger* log = nullptr;
  StateObserver* observer = nullptr;         // may be null
  std::string tracePath;                     // empty: no trace
  std::string traceTitle;                    // heads the device's part of the trace
  ClockSteps* steps = nullptr;               // shared by the service's workers; may be null
  platform::ClockPair* clocks = nullptr;     // null: the system's
  platform::SerialOpener* opener = nullptr;  // null: the configured port's
};

class Worker {
 public:
  Worker(DeviceConfig config, WorkerEnv env);
  // Stops the worker (the exchange under way is finished) and waits for it.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void start();
  // Asks it to stop after the exchange under way; join() waits for that.
  void requestStop();
  void join();

  const DeviceConfig& config() const { return config_; }
  DeviceSnapshot snapshot() const;
  // The thread runs and is not stuck in one exchange for longer than any can take.
  bool alive() const;
  // Queues a command; it runs after the exchange under way, before the next poll.
  void submit(DeviceCommand command, CommandDone done);
  // Has it look at the real-time clock now and plan its next poll again.
  void replan();

 private:
  class Session;
  friend class Session;
  void run();
  // Waits until the monotonic time `untilUs`, a stop, or (when `events`) a queued
  // command or a replan; true when the time came.
  bool waitUntil(int64_t untilUs, bool events);
  bool takeReplan();
  bool stopping() const;
  void publish(const DeviceSnapshot& next, bool changed);

  const DeviceConfig config_;
  const WorkerEnv env_;
  platform::ClockPair& clocks_;
  int listener_ = -1;  // in env_.steps
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool replan_ = false;
  std::deque<std::pair<DeviceCommand, CommandDone>> commands_;
  DeviceSnapshot snapshot_;
  std::atomic<bool> running_{false};
  std::atomic<int64_t> exchangeSinceUs_{0};  // monotonic; 0 while no exchange runs
};

}  // namespace service
