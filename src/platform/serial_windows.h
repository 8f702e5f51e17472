// The serial line over Windows' communications API: \\.\COMn opened for overlapped
// I/O, so that a read waits on one event together with the console's input or a stop
// event, and never longer than its bound.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/port_names.h"
#include "platform/serial_line.h"
#include "platform/windows_text.h"

namespace platform {

// The DCB of the device link: 8 data bits, the given stop bits and parity, binary, DTR
// on, RTS off, no flow control of any kind. False for a speed the device never uses.
bool makeLineDcb(DCB& dcb, const LineSettings& settings);

// Waits timeoutUs, or until the handle in alsoSlot (when not -1) is set (Other): the
// gather of the lines on this system.
WaitResult waitAside(int64_t timeoutUs, int alsoSlot);

class WindowsSerialLine final : public SerialLine {
 public:
  // Opens a communications device for this program alone; a port another program holds
  // is Busy. Its line settings are given back when it is closed. portName ("COM2") and
  // shownPath name it in faults.
  static std::unique_ptr<WindowsSerialLine> openPath(const std::string& devicePath, const std::string& portName,
                                                     const std::string& shownPath, SerialFault& fault);
  ~WindowsSerialLine() override;

  bool configure(const LineSettings& settings) override;
  IoResult write(const uint8_t* bytes, size_t n, size_t& moved) override;
  IoResult read(uint8_t* bytes, size_t n, size_t& moved) override;
  // alsoFd: a waitable handle in its int form (see windows::handleSlot).
  WaitResult waitReadable(int64_t timeoutUs, int alsoFd) override;
  WaitResult waitWritable(int64_t timeoutUs) override;
  void flushInput() override;
  void pause(int64_t timeoutUs) override;
  WaitResult gather(int64_t timeoutUs, int alsoFd) override;
  const SerialFault& fault() const override { return fault_; }

 private:
  WindowsSerialLine(HANDLE port, const DCB& before, SerialFault names);
  // Starts a read of whatever arrives unless one is under way; takes in a finished one.
  bool startRead();
  bool finishRead(bool wait);
  bool finishWrite(bool wait);
  void cancelRead();
  // Bytes wait in the driver's queue.
  bool arrived();
  IoResult lost(DWORD error);

  windows::Handle port_;
  windows::Handle readEvent_;
  windows::Handle writeEvent_;
  windows::Handle dataEvent_;
  OVERLAPPED readOv_{};  // WaitCommEvent's
  OVERLAPPED dataOv_{};  // ReadFile's
  DWORD mask_ = 0;
  bool watching_ = false;  // a WaitCommEvent is under way
  OVERLAPPED writeOv_{};
  bool reading_ = false;
  bool writing_ = false;
  uint8_t readBuffer_[256] = {};
  uint8_t writeBuffer_[256] = {};
  DWORD have_ = 0;  // bytes of readBuffer_ not yet taken
  DWORD taken_ = 0;
  DCB before_{};
  SerialFault fault_;
};

// COM1..COM4 are Windows' ports of those names.
class WindowsSerialOpener final : public SerialOpener {
 public:
  std::unique_ptr<SerialLine> open(int portIndex, SerialFault& fault) override;
};

}  // namespace platform
