// Several drivers in one process, each in its own thread on its own simulator, with
// their traces in one file: nothing of one line shows on another.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "device/driver.h"
#include "device/line_trace.h"
#include "device/protocol.h"
#include "platform/file_io.h"
#include "platform/serial_posix.h"
#include "tools/sim_process.h"

namespace {

using device::Outcome;

// One line: its simulator (none for a port that is not there), opener, keys and trace.
struct Station {
  Station(const std::string& label, const std::string& tracePath, bool withDevice) {
    if (withDevice) {
      // Index 1 in programCom2 is COM2, hence port 2 here. The frozen clock makes each read return
      // 12:30 however long the rounds take.
      sim = std::make_unique<simtest::Simulator>(
          dir.path, std::vector<std::string>{"--port", "2", "--frozen-clock", "--clock", "12:30", "--seed", "7"});
      // The port must be up before a driver tries it, or the first exchange could end in NoPort.
      sim->waitReady();
    }
    platform::Error err;
    trace =
        std::make_unique<device::LineTrace>(platform::AppendFile::open(tracePath, err), clock, "lumvera test", label);
  }
  // Declared before opener, whose initializer reads dir.path, and so also removed after the
  // simulator and opener are gone.
  TempDir dir;
  std::unique_ptr<simtest::Simulator> sim;
  platform::PosixSerialOpener opener{dir.path, false};
  simtest::PipeKeys keys;
  platform::SystemClock clock;
  std::unique_ptr<device::LineTrace> trace;
};

void programCom2(device::Driver& d) {
  d.port(1);
  d.sebes(1);
  d.format(3);
  d.setmodem();
}

TEST(ParallelDrivers, EachLineKeepsItsOwnPortFaultAndTrace) {
  TempDir traces;
  const std::string tracePath = traces / "trace";
  Station reader("reader", tracePath, true), setter("setter", tracePath, true), missing("missing", tracePath, false);
  constexpr int kRounds = 20;
  // Each result below is written by one thread and read only after the joins, so none needs a
  // lock.
  int readsOk = 0, uploadsOk = 0, noPorts = 0;
  device::Bank setterBank{};
  std::string missingError;
  {
    // The drivers get raw trace pointers, so this block ends their lives before the traces are
    // reset.
    device::Driver a(reader.opener, reader.keys, reader.clock, reader.trace.get());
    device::Driver b(setter.opener, setter.keys, setter.clock, setter.trace.get());
    device::Driver c(missing.opener, missing.keys, missing.clock, missing.trace.get());
    std::thread ta([&] {
      programCom2(a);
      device::Bank bank{};
      for (int i = 0; i < kRounds; ++i)
        if (device::readExchange(a, bank) == Outcome::Ok && bank[device::kClockHour] == 0x12 &&
            bank[device::kClockMinute] == 0x30)
          ++readsOk;
      a.release();
    });
    std::thread tb([&] {
      programCom2(b);
      for (int i = 0; i < kRounds; ++i) {
        // Minute first, then hour, both as decimal digits in hex: 13:45, unlike the reader's
        // 12:30, so a mix-up between the lines would show.
        device::Upload u = device::uploadClock(b, setterBank, 0x45, 0x13);
        // The frame outcome is empty when the handshake fails. That compares unequal to Ok, so the
        // round isn't counted.
        if (u.frame == Outcome::Ok) ++uploadsOk;
      }
      device::readExchange(b, setterBank);
    });
    std::thread tc([&] {
      programCom2(c);
      device::Bank bank{};
      // This station's directory has no com2 link and its opener refuses system ports, so every
      // round must fail while the other two lines keep working.
      for (int i = 0; i < kRounds; ++i)
        if (device::readExchange(c, bank) == Outcome::NoPort) ++noPorts;
      missingError = c.portError();
    });
    ta.join();
    tb.join();
    tc.join();
    EXPECT_FALSE(a.portFault());
    EXPECT_FALSE(b.portFault());
    EXPECT_EQ(c.portFault().error, platform::ErrorCode::Missing);
  }
  EXPECT_EQ(readsOk, kRounds) << reader.sim->log();
  EXPECT_EQ(uploadsOk, kRounds) << setter.sim->log();
  EXPECT_EQ(noPorts, kRounds);
  // Only the setter's device took the clock.
  EXPECT_EQ(setterBank[device::kClockHour], 0x13);
  EXPECT_EQ(setterBank[device::kClockMinute], 0x45);
  EXPECT_NE(missingError.find("COM2"), std::string::npos) << missingError;

  // All three writers are gone before the shared file is read.
  reader.trace.reset();
  setter.trace.reset();
  missing.trace.reset();
  // Every line whole and labelled; each line's exchanges only under its own label.
  std::istringstream in(traces.read("trace"));
  // Matches a line such as "12.000345 reader tx read 0A": group 1 is the label, group 3 the
  // exchange.
  const std::regex bytes(R"(^\d+\.\d{6} (\w+) (tx|rx) ([a-z-]+)( [0-9A-F]{2})+$)");
  const std::regex note(R"(^# (\w+) .+$)");
  std::map<std::string, std::set<std::string>> exchanges;
  std::map<std::string, int> lines;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, bytes)) {
      exchanges[m[1]].insert(m[3]);
      ++lines[m[1]];
    } else {
      // Two lines run together would normally fit neither pattern and end the test here, showing
      // the text.
      ASSERT_TRUE(std::regex_match(line, m, note)) << line;
      ++lines[m[1]];
    }
  }
  EXPECT_EQ(exchanges["reader"], std::set<std::string>{"read"});
  EXPECT_EQ(exchanges["setter"], (std::set<std::string>{"clock-upload", "read"}));
  // Uses count because operator[] would itself insert the label.
  EXPECT_EQ(exchanges.count("missing"), 0u);
  EXPECT_GE(lines["missing"], kRounds + 1);  // the title and a "cannot open" per exchange
  // A fourth key would mean a damaged or foreign label.
  EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
