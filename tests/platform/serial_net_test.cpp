// The network serial line: its entry format, and the line against small scripted
// servers on 127.0.0.1 (the real ser2net is in the device tests).
#include "platform/serial_net.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "common/hostile_cases.h"
#include "common/loopback_listener.h"
#include "common/temp_dir.h"
#include "platform/monotonic.h"
#include "platform/terminal.h"

namespace {

// A fault for a failure message (the program words faults; here the code will do).
std::string describe(const platform::SerialFault& f) {
  return "fault " + std::to_string(static_cast<int>(f.error)) + " on " + f.path +
         (f.target.empty() ? "" : " -> " + f.target) + ", errno " + std::to_string(f.sysErrno);
}

using platform::ErrorCode;
using platform::NetAddress;
using Bytes = std::vector<uint8_t>;
constexpr uint8_t IAC = 255, SB = 250, SE = 240, DO = 253;

TEST(NetUrl, Forms) {
  using E = platform::NetUrlError;
  struct Case {
    const char* text;
    E error;
    bool rfc2217 = false;
    const char* host = "";
    const char* port = "";
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:2217", E::None, true, "127.0.0.1", "2217"},
      {"socket://boiler-room.example:4001", E::None, false, "boiler-room.example", "4001"},
      {"rfc2217://[::1]:7000", E::None, true, "::1", "7000"},
      {"socket://localhost:65535", E::None, false, "localhost", "65535"},
      {"rfc2217://host:1", E::None, true, "host", "1"},
      {"rfc2217://host:0", E::BadPort},
      {"rfc2217://host:65536", E::BadPort},
      {"rfc2217://host:70000", E::BadPort},
      {"rfc2217://host:99999999999", E::BadPort},
      {"rfc2217://host:-1", E::BadPort},
      {"rfc2217://host:", E::NoPort},
      {"rfc2217://host", E::NoPort},
      {"rfc2217://[::1]", E::NoPort},
      {"rfc2217://:2217", E::Host},
      {"rfc2217://[::1]2217", E::Trailing},
      {"rfc2217://::1:2217", E::Host},
      {"rfc2217://[::1:2217", E::Host},
      {"rfc2217://host:2217?logging=debug", E::Trailing},
      {"rfc2217://host:2217/", E::Trailing},
      {"rfc2217://host:22 17", E::Trailing},
      {" rfc2217://host:2217", E::Scheme},
      {"rfc2217://ho st:2217", E::Host},
      {"rfc2217://host\t:2217", E::Host},
      {"RFC2217://host:2217", E::Scheme},
      {"Socket://host:2217", E::Scheme},
      {"tcp://host:2217", E::Scheme},
      {"/dev/ttyUSB0", E::Scheme},
      {"", E::Scheme},
  };
  for (const Case& c : cases) {
    NetAddress a;
    ASSERT_EQ(platform::checkNetUrl(c.text, a), c.error) << c.text;
    EXPECT_EQ(platform::parseNetUrl(c.text, a), c.error == E::None) << c.text;
    if (c.error != E::None) continue;
    EXPECT_EQ(a.rfc2217, c.rfc2217) << c.text;
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
    EXPECT_EQ(a.url, c.text);
  }
  EXPECT_TRUE(platform::meantAsNetUrl("tcp://host:1"));
  EXPECT_FALSE(platform::meantAsNetUrl("/dev/ttyUSB0"));
}

TEST(NetUrl, EntryFileHoldsExactlyOneLine) {
  TempDir dir;
  struct Case {
    std::string content;
    bool ok;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:2217", true},
      {"rfc2217://127.0.0.1:2217\n", true},
      {"rfc2217://127.0.0.1:2217\r\n", true},
      {"rfc2217://127.0.0.1:2217\n\n", false},
      {"rfc2217://127.0.0.1:2217\nsocket://127.0.0.1:2000\n", false},
      {"rfc2217://127.0.0.1:2217 \n", false},
      {"rfc2217://" + std::string(600, 'a') + ":1\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string path = dir / "com1";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    NetAddress a;
    EXPECT_EQ(platform::readNetEntry(path, a), c.ok) << c.content;
  }
}

// A loopback listener; serve runs on its own thread with the first accepted connection.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(int)> serve) {
    thread_ = std::thread([this, serve = std::move(serve)] {
      int fd = accept(listener_.fd(), nullptr, nullptr);
      if (fd < 0) return;
      serve(fd);
      close(fd);
    });
  }
  ~ScriptedServer() {
    shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  NetAddress address(bool rfc2217 = true) const {
    NetAddress a;
    platform::parseNetUrl(listener_.url(rfc2217 ? "rfc2217" : "socket"), a);
    return a;
  }

  static void put(int fd, const Bytes& b) { [[maybe_unused]] ssize_t n = ::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }
  // What arrives until it ends with tail (or nothing comes for ms).
  static Bytes takeUntil(int fd, const Bytes& tail, int ms = 3000) {
    Bytes got;
    pollfd p{fd, POLLIN, 0};
    while (!(got.size() >= tail.size() &&
             std::equal(tail.begin(), tail.end(), got.end() - static_cast<long>(tail.size()))) &&
           poll(&p, 1, ms) == 1) {
      uint8_t b;
      if (recv(fd, &b, 1, 0) != 1) break;
      got.push_back(b);
    }
    return got;
  }
  // Everything that arrives within ms after the last byte.
  static Bytes take(int fd, int ms) {
    Bytes got;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, ms) == 1) {
      uint8_t buf[256];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

 private:
  LoopbackListener listener_;
  std::thread thread_;
};

platform::SerialFault names() {
  platform::SerialFault f;
  f.port = "COM2";
  f.path = "com2";
  return f;
}

// The line set up as the driver does it: opened, configured, set up; null with fault
// filled in when the set-up fails.
std::unique_ptr<platform::NetSerialLine> connect(const NetAddress& a, platform::SerialFault& fault,
                                                 int64_t boundUs = platform::kNetSetupBoundUs,
                                                 platform::KeyProbe* keys = nullptr) {
  fault = names();
  auto line = platform::NetSerialLine::open(a, fault, keys, boundUs);
  line->configure({1200, 2, platform::Parity::Even});
  bool ok = line->setUp();
  fault = line->fault();
  if (!ok) line.reset();
  return line;
}

// What a server that takes every setting says back: the same command + 100, same value.
Bytes confirmAll(const Bytes& commands) {
  Bytes out;
  for (size_t i = 0; i + 3 < commands.size(); ++i) {
    if (commands[i] == IAC && commands[i + 1] == SB && commands[i + 2] == 44) {
      size_t end = i + 3;
      while (end + 1 < commands.size() && !(commands[end] == IAC && commands[end + 1] == SE)) ++end;
      out.insert(out.end(), {IAC, SB, 44, static_cast<uint8_t>(commands[i + 3] + 100)});
      out.insert(out.end(), commands.begin() + static_cast<long>(i) + 4, commands.begin() + static_cast<long>(end));
      out.insert(out.end(), {IAC, SE});
      i = end;
    }
  }
  return out;
}

TEST(NetSerialLine, DataBytesAreEscapedBothWaysAndSettingsConfirmed) {
  Bytes wire;
  {
    ScriptedServer server([&](int fd) {
      ScriptedServer::put(fd, {IAC, DO, 44});
      // The settings end with RTS off; the line purges once they are confirmed.
      Bytes settings = ScriptedServer::takeUntil(fd, platform::rfc2217::command(5, 12));
      ScriptedServer::put(fd, confirmAll(settings));
      ScriptedServer::takeUntil(fd, platform::rfc2217::command(12, 3));
      // Stale data, then the purge answer (the line drops what came before it), then a
      // frame with 0xFF bytes and a modem state notification in the middle.
      ScriptedServer::put(fd, {0x99, IAC, SB, 44, 112, 3, IAC, SE});
      ScriptedServer::put(fd, {0xAA, IAC, IAC, IAC, SB, 44, 107, 0x30, IAC, SE, 0x01});
      wire = ScriptedServer::take(fd, 300);
    });
    platform::SerialFault fault;
    auto line = connect(server.address(), fault);
    ASSERT_TRUE(line) << describe(fault);
    EXPECT_EQ(fault.target, server.address().url);
    Bytes got;
    for (int i = 0; i < 3; ++i) {
      uint8_t b = 0;
      ASSERT_EQ(line->waitReadable(2'000'000, -1), platform::WaitResult::Ready);
      ASSERT_EQ(line->readByte(b), platform::IoResult::Ok);
      got.push_back(b);
    }
    EXPECT_EQ(got, (Bytes{0xAA, 0xFF, 0x01}));
    for (int b : {0x0C, 0xFF, 0xFF, 0x3A}) ASSERT_EQ(line->writeByte(static_cast<uint8_t>(b)), platform::IoResult::Ok);
    line.reset();
  }  // the server has finished with what it read
  // The data, each 0xFF doubled.
  const Bytes data = {0x0C, IAC, IAC, IAC, IAC, 0x3A};
  ASSERT_GE(wire.size(), data.size());
  EXPECT_EQ(Bytes(wire.end() - static_cast<long>(data.size()), wire.end()), data);
}

TEST(NetSerialLine, SetUpFailuresHaveTheirReasons) {
  struct Case {
    const char* what;
    std::function<void(int)> serve;
    ErrorCode error;
  };
  const Case cases[] = {
      {"refuses the com port option",
       [](int fd) {
         ScriptedServer::put(fd, {IAC, 254, 44});
         ScriptedServer::take(fd, 300);
       },
       ErrorCode::NotRfc2217},
      {"says nothing at all", [](int fd) { ScriptedServer::take(fd, 700); }, ErrorCode::NotRfc2217},
      {"closes at once", [](int) {}, ErrorCode::Dropped},
      {"never confirms",
       [](int fd) {
         ScriptedServer::put(fd, {IAC, DO, 44});
         ScriptedServer::take(fd, 700);
       },
       ErrorCode::NotConfirmed},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.serve);
    platform::SerialFault fault;
    EXPECT_FALSE(connect(server.address(), fault, 500'000)) << c.what;
    EXPECT_EQ(fault.error, c.error) << c.what << ": " << describe(fault);
    EXPECT_EQ(fault.port, "COM2");
  }
}

TEST(NetSerialLine, RefusedAndDroppedConnections) {
  int port = 0;
  {
    ScriptedServer gone([](int) {});
    port = gone.address().port.empty() ? 0 : std::stoi(gone.address().port);
  }
  NetAddress nobody;
  ASSERT_TRUE(platform::parseNetUrl("socket://127.0.0.1:" + std::to_string(port), nobody));
  platform::SerialFault fault;
  EXPECT_FALSE(connect(nobody, fault));
  EXPECT_EQ(fault.error, ErrorCode::Refused);

  // Raw TCP: bytes as they are; what came before the close is still read, then "gone".
  ScriptedServer server([](int fd) {
    uint8_t request = 0;
    if (recv(fd, &request, 1, 0) == 1 && request == 0x0A) ScriptedServer::put(fd, {0xFF, 0x55});
  });
  auto line = connect(server.address(false), fault);
  ASSERT_TRUE(line) << describe(fault);
  ASSERT_EQ(line->writeByte(0x0A), platform::IoResult::Ok);
  Bytes got;
  for (int i = 0; i < 10 && got.size() < 2; ++i) {
    uint8_t b;
    line->waitReadable(1'000'000, -1);
    if (line->readByte(b) == platform::IoResult::Ok) got.push_back(b);
  }
  EXPECT_EQ(got, (Bytes{0xFF, 0x55}));
  EXPECT_EQ(line->waitReadable(3'000'000, -1), platform::WaitResult::Gone);
  uint8_t b;
  EXPECT_EQ(line->readByte(b), platform::IoResult::Gone);
  EXPECT_EQ(line->fault().error, ErrorCode::Dropped);
}

// A listener whose backlog is full: further connections stay half open.
class FullBacklog {
 public:
  FullBacklog() : listener_(0) {
    sockaddr_in a = LoopbackListener::address(listener_.port());
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Left waiting in the backlog: its outcome does not matter.
    static_cast<void>(::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a));
  }
  ~FullBacklog() { close(filler_); }
  std::string url() const { return listener_.url(); }

 private:
  LoopbackListener listener_;
  int filler_ = -1;
};

class OneKey final : public platform::KeyProbe {
 public:
  bool keyWaiting() override { return pressed; }
  bool discardKey() override { return std::exchange(pressed, false); }
  int pollFd() const override { return -1; }
  bool pressed = false;
};

TEST(NetSerialLine, ConnectTimesOutAtItsBoundAndStopsAtAKey) {
  FullBacklog full;
  NetAddress a;
  ASSERT_TRUE(platform::parseNetUrl(full.url(), a));
  platform::SerialFault fault;
  EXPECT_FALSE(connect(a, fault, 300'000));
  EXPECT_EQ(fault.error, ErrorCode::ConnectTimeout) << describe(fault);

  OneKey key;
  key.pressed = true;
  EXPECT_FALSE(connect(a, fault, platform::kNetSetupBoundUs, &key));
  EXPECT_EQ(fault.error, ErrorCode::Interrupted);
  EXPECT_TRUE(key.pressed);  // the key is left for the program
}

// A name goes through the name service (here the hosts file); each of its addresses is
// tried in turn (localhost may be ::1 first, where nothing listens).
TEST(NetSerialLine, HostNamesAreLookedUp) {
  ScriptedServer server([](int fd) {
    uint8_t request = 0;
    if (recv(fd, &request, 1, 0) == 1) ScriptedServer::put(fd, {request});
  });
  NetAddress a;
  ASSERT_TRUE(platform::parseNetUrl("socket://localhost:" + server.address().port, a));
  platform::SerialFault fault;
  auto line = connect(a, fault);
  ASSERT_TRUE(line) << describe(fault);
  ASSERT_EQ(line->writeByte(0x0A), platform::IoResult::Ok);
  ASSERT_EQ(line->waitReadable(2'000'000, -1), platform::WaitResult::Ready);
  uint8_t b = 0;
  EXPECT_EQ(line->readByte(b), platform::IoResult::Ok);
  EXPECT_EQ(b, 0x0A);
}

// --- servers that misbehave -------------------------------------------------------

using hostile::Mode;

using hostile::kSetUp;
using hostile::nowUs;

// Slack over a bound for a loaded machine; the benchmark prints the real figures.
constexpr int64_t kSlackUs = 1'000'000;

TEST(HostileServer, EveryModeEndsInItsBoundWithLittleMemory) {
  for (const hostile::Case& c : hostile::kCases) {
    hostile::Outcome o = hostile::run(c);
    EXPECT_EQ(o.fault.error, c.error) << c.what << ": " << describe(o.fault);
    EXPECT_EQ(o.fault.port, "COM2") << c.what;
    if (!c.readAfter) {
      EXPECT_LT(o.setUpUs, c.boundUs + kSlackUs) << c.what;
    } else {
      EXPECT_LT(o.setUpUs, kSetUp) << c.what;
      EXPECT_LT(o.readUs, c.boundUs + kSlackUs) << c.what;
      EXPECT_NE(o.last, platform::WaitResult::Gone) << c.what;
      if (c.mode == Mode::NotificationFlood) {
        EXPECT_EQ(o.got, 0u) << c.what;
      } else {
        EXPECT_GT(o.got, 0u) << c.what;
      }
    }
    if (hostile::PeakMemory::meaningful()) {
      EXPECT_LT(o.memoryKb, 1024) << c.what;
    }
  }
}

TEST(HostileServer, AnUnansweredPurgeIsNotAskedForAgain) {
  hostile::Server server(Mode::PurgeNeverAnswered);
  NetAddress a;
  ASSERT_TRUE(platform::parseNetUrl(server.url(), a));
  platform::SerialFault fault;
  auto line = connect(a, fault);
  ASSERT_TRUE(line) << describe(fault);
  const int64_t start = nowUs();
  line->flushInput();
  EXPECT_LT(nowUs() - start, platform::kPurgeBoundUs / 2);
}

// The key stops the set-up (the line watches it) and the read (the driver hands its
// descriptor to the wait) however busy the server keeps the socket.
TEST(HostileServer, AKeyIsSeenWhateverTheServerSends) {
  for (const hostile::Case& c : hostile::kCases) {
    hostile::Outcome o = hostile::run(c, 300'000);
    if (o.keyUs < 0) continue;  // over before the key came
    EXPECT_LT(o.keyUs, 500'000) << c.what;
    if (c.readAfter)
      EXPECT_EQ(o.last, platform::WaitResult::Other) << c.what;
    else
      EXPECT_EQ(o.fault.error, ErrorCode::Interrupted) << c.what << ": " << describe(o.fault);
  }
}

}  // namespace
