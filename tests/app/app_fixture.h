// Runs the whole application on the headless terminal with a fake clock, in a fresh
// temporary working directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "common/temp_dir.h"
#include "device/driver.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/headless_terminal.h"
#include "platform/serial_line.h"

// Opens no port: the program with no serial port to use.
class NoPorts final : public platform::SerialOpener {
 public:
  std::unique_ptr<platform::SerialLine> open(int portIndex, platform::SerialFault& fault) override {
    fault = {};
    fault.error = platform::ErrorCode::NotSelected;
    fault.port = platform::comName(portIndex);
    return nullptr;
  }
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTempDir("lumvera-app-");
    oldDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    detach();
    std::filesystem::current_path(oldDir_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Queues a step of the script: it runs when the program next waits for input.
  void then(platform::HeadlessTerminal::Step step) { term_.then(std::move(step)); }
  // Steps that close the about box and the box of the start-up read (without a
  // device attached the read fails at once and says so).
  void passStartup() {
    then([](platform::HeadlessTerminal& t) { t.pushKey(kbEnter); });
    then([](platform::HeadlessTerminal& t) { t.pushKey(kbEnter); });
  }
  // The program's driver from now on: a fresh one on these ports (the application,
  // which uses the one before, ends first).
  device::Driver& attach(platform::SerialOpener& opener, platform::KeyProbe& keys, const platform::Clock& clock) {
    detach();
    return driver_.emplace(opener, keys, clock);
  }
  // The program's driver; one with no ports unless attach gave another.
  device::Driver& driver() {
    if (!driver_) driver_.emplace(noPorts_, term_, clock_);
    return *driver_;
  }
  // Ends the application and then closes its driver.
  void detach() {
    app_.reset();
    driver_.reset();
  }
  // Builds the application (running the start-up sequence) and then its event loop
  // until the script ends or the program quits. Returns true when it quit.
  bool runApp() {
    try {
      app_ = std::make_unique<TMyApp>(platform_, driver());
      app_->run();
      return true;
    } catch (const platform::NoMoreInput&) {
      return false;
    }
  }

  static std::string cp(std::string_view utf8) { return platform::toCp(utf8); }
  std::string row(int y) const { return term_.row(y); }
  const platform::Cell& cell(int x, int y) const { return term_.screen().at(x, y); }

  platform::HeadlessTerminal term_;
  platform::FakeClock clock_;
  TPlatform platform_{term_, clock_};
  NoPorts noPorts_;
  std::optional<device::Driver> driver_;
  std::unique_ptr<TMyApp> app_;
  std::filesystem::path dir_, oldDir_;
};
