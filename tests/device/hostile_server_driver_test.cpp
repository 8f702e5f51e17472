// The driver on a network port whose server misbehaves: the port is opened without
// waiting, a key ends the handshake however busy the server keeps the line, and a
// set-up that fails gives the port's reason.
#include <gtest/gtest.h>

#include <string>

#include "common/hostile_cases.h"
#include "common/temp_dir.h"
#include "device/driver.h"
#include "device/port_text.h"
#include "platform/clock.h"
#include "platform/serial_posix.h"

namespace {

TEST(HostileServerDriver, AKeyEndsTheHandshakeAndAFailedSetUpSaysWhy) {
  constexpr int64_t kPressUs = 300'000;
  for (const hostile::Case& c : hostile::kCases) {
    hostile::Server server(c.mode);
    TempDir dir;
    dir.write("com2", server.url() + "\n");
    platform::PosixSerialOpener opener(dir.path, false);
    hostile::TimedKey key;
    platform::SystemClock clock;
    device::Driver driver(opener, key.keys, clock);
    driver.port(1);
    driver.setmodem();
    // Nothing has been asked of the server yet, so nothing can have failed.
    EXPECT_FALSE(driver.portFault()) << c.what << ": " << driver.portError();

    key.pressAfter(kPressUs);
    const int r = driver.sync(0x55, 0xAA);
    const int64_t ended = hostile::nowUs(), pressed = key.pressedAt();
    if (r == COM_NOPORT) {
      // Over before the key: only a server that fails the set-up may end it so.
      EXPECT_NE(c.error, platform::ErrorCode::None) << c.what;
      EXPECT_TRUE(pressed == 0 || ended < pressed + 50'000) << c.what;
      EXPECT_EQ(driver.portFault().error, c.error) << c.what << ": " << driver.portError();
      EXPECT_EQ(driver.portError(),
                "COM2 (" + (dir / "com2") + " -> " + server.url() + "): " + device::serialErrorReason(c.error))
          << c.what;
    } else {
      EXPECT_EQ(r, COM_USER_BREAK) << c.what << ": " << driver.portError();
      EXPECT_LT(ended - pressed, 500'000) << c.what;
    }
  }
}

}  // namespace
