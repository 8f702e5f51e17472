// A bare application on the headless terminal for framework tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/clock.h"
#include "platform/headless_terminal.h"
#include "tv/program.h"

class TvTest : public ::testing::Test {
 protected:
  static TStatusLine* statusLine(TRect r) {
    r.a.y = r.b.y - 1;
    return new TStatusLine(
        r, {TStatusDef{
               0, 0xFFFF, {{"~F1~ Help", kbF1, cmHelp}, {" ~F3~ Three", kbF3, 3003}, {" ~F10~ Quit", kbF10, cmQuit}}}});
  }
  void SetUp() override {
    app_ = std::make_unique<TApplication>(
        platform_, TProgInit{&TvTest::statusLine, &TProgram::initMenuBar, &TProgram::initDeskTop});
  }
  // Runs the program's event loop until the script ends.
  void run() {
    try {
      app_->run();
    } catch (const platform::NoMoreInput&) {
    }
  }
  void then(platform::HeadlessTerminal::Step s) { term_.then(std::move(s)); }

  platform::HeadlessTerminal term_;
  platform::FakeClock clock_;
  TPlatform platform_{term_, clock_};
  std::unique_ptr<TApplication> app_;
};
