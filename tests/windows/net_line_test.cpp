// The network serial line's waits over Winsock, which tells of readable and writable
// sockets once where poll tells again and again: bytes that come in bursts, a peer that
// stops reading and starts again, the caller's stop event and a key while the server
// keeps sending or keeps silent. The server is a socket of the test on 127.0.0.1.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_net.h"
#include "platform/terminal.h"
#include "platform/windows_text.h"

namespace {

using platform::ErrorCode;
using platform::IoResult;
using platform::WaitResult;
using namespace std::chrono_literals;

// Bounds far above any wait the tests expect: reaching one is the fault.
constexpr int64_t kLongUs = 10'000'000;

// Accepts one client on a free port of 127.0.0.1 and runs the script on it.
class Server {
 public:
  explicit Server(std::function<void(SOCKET)> script) {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    bind(listener_, reinterpret_cast<sockaddr*>(&a), len);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script] {
      SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      script(s);
      closesocket(s);
    });
  }
  ~Server() {
    closesocket(listener_);
    thread_.join();
    WSACleanup();
  }
  platform::NetAddress address(bool rfc2217 = false) const {
    platform::NetAddress a;
    std::string url = std::string(rfc2217 ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(port_);
    EXPECT_TRUE(platform::parseNetUrl(url, a));
    return a;
  }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

void sendAll(SOCKET s, const std::string& bytes) { send(s, bytes.data(), static_cast<int>(bytes.size()), 0); }

// A keyboard whose handle is an event: set, it has a key waiting.
class EventKeys final : public platform::KeyProbe {
 public:
  EventKeys() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  void press() { SetEvent(event_.get()); }
  bool keyWaiting() override { return WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0; }
  bool discardKey() override { return ResetEvent(event_.get()) != 0; }
  int pollFd() const override { return platform::windows::handleSlot(event_.get()); }

 private:
  platform::windows::Handle event_;
};

std::unique_ptr<platform::NetSerialLine> openLine(const platform::NetAddress& a, platform::SerialFault& fault,
                                                  platform::KeyProbe* keys = nullptr) {
  return platform::NetSerialLine::open(a, fault, keys);
}

// Reads until n bytes came or a wait did not end Ready.
std::string readBytes(platform::SerialLine& line, size_t n, WaitResult& last) {
  std::string got;
  uint8_t buffer[256];
  while (got.size() < n) {
    last = line.waitReadable(kLongUs, -1);
    if (last != WaitResult::Ready) break;
    size_t moved = 0;
    if (line.read(buffer, sizeof buffer, moved) == IoResult::Ok) got.append(buffer, buffer + moved);
  }
  return got;
}

TEST(WindowsNetLine, BurstsAreEachSeenAndTheHangUpEndsTheLine) {
  Server server([](SOCKET s) {
    std::this_thread::sleep_for(200ms);  // after the set-up, which drops what came before
    for (const char* burst : {"ab", "c", "defg"}) {
      sendAll(s, burst);
      std::this_thread::sleep_for(50ms);
    }
  });
  platform::SerialFault fault;
  auto line = openLine(server.address(), fault);
  ASSERT_TRUE(line->setUp()) << static_cast<int>(line->fault().error);
  WaitResult last = WaitResult::Ready;
  EXPECT_EQ(readBytes(*line, 7, last), "abcdefg");
  EXPECT_EQ(line->waitReadable(kLongUs, -1), WaitResult::Gone);
  EXPECT_EQ(line->fault().error, ErrorCode::Dropped);
}

TEST(WindowsNetLine, APeerThatReadsAgainLetsTheWriterOn) {
  std::atomic<bool> drain{false};
  std::atomic<size_t> drained{0};
  Server server([&](SOCKET s) {
    while (!drain) std::this_thread::sleep_for(10ms);
    char buffer[65536];
    for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) drained += static_cast<size_t>(n);
  });
  platform::SerialFault fault;
  auto line = openLine(server.address(), fault);
  ASSERT_TRUE(line->setUp());
  // Fill the system's buffers until the line takes nothing more.
  const std::vector<uint8_t> chunk(1024, 0x55);
  size_t written = 0, moved = 0;
  IoResult r = IoResult::Ok;
  while (written < (256u << 20) && (r = line->write(chunk.data(), chunk.size(), moved)) == IoResult::Ok)
    written += moved;
  ASSERT_EQ(r, IoResult::WouldBlock) << "the peer's buffers never filled";
  drain = true;
  EXPECT_EQ(line->waitWritable(kLongUs), WaitResult::Ready);
  while (line->write(chunk.data(), chunk.size(), moved) == IoResult::WouldBlock)
    ASSERT_EQ(line->waitWritable(kLongUs), WaitResult::Ready);
  EXPECT_EQ(line->waitWritable(kLongUs), WaitResult::Ready);
  line.reset();  // the server reads to the end
}

TEST(WindowsNetLine, TheStopEventIsSeenWhileTheServerKeepsSending) {
  std::atomic<bool> stop{false};
  Server server([&](SOCKET s) {
    const std::string flood(4096, 'x');
    while (!stop && send(s, flood.data(), static_cast<int>(flood.size()), 0) > 0) {
    }
  });
  platform::SerialFault fault;
  auto line = openLine(server.address(), fault);
  ASSERT_TRUE(line->setUp());
  platform::windows::Handle stopEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  const int slot = platform::windows::handleSlot(stopEvent.get());
  uint8_t buffer[4096];
  size_t moved = 0;
  // What has come in is read first; the wait then ends at the event, not at the data.
  WaitResult w = WaitResult::Ready;
  for (int i = 0; i < 1000 && (w = line->waitReadable(kLongUs, slot)) == WaitResult::Ready; ++i)
    while (line->read(buffer, sizeof buffer, moved) == IoResult::Ok && moved == sizeof buffer) {
    }
  EXPECT_EQ(w, WaitResult::Other);
  EXPECT_EQ(line->gather(kLongUs, slot), WaitResult::Other);
  stop = true;
  line.reset();
}

TEST(WindowsNetLine, AKeyStopsTheSetUpAtASilentServer) {
  std::atomic<bool> done{false};
  Server server([&](SOCKET) {
    while (!done) std::this_thread::sleep_for(10ms);
  });
  EventKeys keys;
  platform::SerialFault fault;
  auto line = platform::NetSerialLine::open(server.address(true), fault, &keys, kLongUs);
  std::thread presser([&] {
    std::this_thread::sleep_for(200ms);
    keys.press();
  });
  EXPECT_FALSE(line->setUp());
  EXPECT_EQ(line->fault().error, ErrorCode::Interrupted);
  presser.join();
  done = true;
}

}  // namespace
