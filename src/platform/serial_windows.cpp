/*
 * Drives a Windows serial port with overlapped calls, so an operation may still be under way after
 * the call that began it returns. openPath yields a line that configure must set up before bytes
 * move. write and read go through two buffers inside the object, and writing_, reading_ and
 * watching_ tell which of them, or which WaitCommEvent, the system still holds. waitReadable and
 * waitWritable sleep on the matching events, and failures land in fault_. The openers at the end
 * choose between a local port and a line on a serial device server.
 */
#include "platform/serial_windows.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/monotonic.h"
#include "platform/serial_net.h"

namespace platform {
namespace {

using windows::Handle;

// What a failed CreateFile of a port means. A port another program has open answers
// "access denied": communications devices are opened exclusively.
ErrorCode openError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return ErrorCode::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return ErrorCode::Busy;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED: return ErrorCode::Gone;
    default: return ErrorCode::Failed;
  }
}

// ERROR_ACCESS_DENIED, which openError reads as Busy, counts as gone here: this is asked only
// about a port already open, where no other program can be the reason.
bool deviceGone(DWORD error) {
  return error == ERROR_DEVICE_REMOVED || error == ERROR_DEV_NOT_EXIST || error == ERROR_DEVICE_NOT_CONNECTED ||
         error == ERROR_BAD_COMMAND || error == ERROR_GEN_FAILURE || error == ERROR_INVALID_HANDLE ||
         error == ERROR_NOT_READY || error == ERROR_ACCESS_DENIED;
}

// "COM12" (any letter case) as the number 12; 0 for anything else.
int comNumber(std::string_view name) {
  // Three letters and one to three digits, so n stays at 999 or less and cannot overflow.
  if (name.size() < 4 || name.size() > 6) return 0;
  for (size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
  int n = 0;
  for (char c : name.substr(3)) {
    if (c < '0' || c > '9') return 0;
    // For "COM12", n goes from 0 to 1 and then to 12.
    n = n * 10 + (c - '0');
  }
  // "COM0" and "COM256" have the right form but fall outside the range and give 0.
  return n >= 1 && n <= 255 ? n : 0;
}

}  // namespace

// The speed is checked before any field is written, so dcb is untouched on false. Fields not named
// here keep what the caller put in; configure passes the driver's current state.
bool makeLineDcb(DCB& dcb, const LineSettings& s) {
  switch (s.baud) {
    case 300:
    case 600:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200: break;
    default: return false;
  }
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = static_cast<DWORD>(s.baud);
  dcb.ByteSize = 8;
  dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.Parity = s.parity == Parity::Even ? EVENPARITY : s.parity == Parity::Odd ? ODDPARITY : NOPARITY;
  dcb.fBinary = TRUE;
  // Parity is checked on input just when the line uses one.
  dcb.fParity = s.parity != Parity::None;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  // When set, a framing or parity error would stop all reads and writes until ClearCommError is
  // called.
  dcb.fAbortOnError = FALSE;
  return true;
}

// Takes over the port handle. The events are manual-reset: each stays set until its next operation
// starts, so GetOverlappedResult can still see a completion after a wait has returned on it.
WindowsSerialLine::WindowsSerialLine(HANDLE port, const DCB& before, SerialFault names)
    : port_(port),
      readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      dataEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      before_(before),
      fault_(std::move(names)) {
  fault_.error = ErrorCode::None;
  fault_.sysErrno = 0;
  readOv_.hEvent = readEvent_.get();
  dataOv_.hEvent = dataEvent_.get();
  writeOv_.hEvent = writeEvent_.get();
}

// The system writes into the OVERLAPPED members, mask_ and readBuffer_ until an operation has
// really ended, so each one is cancelled and then waited for before the memory goes.
WindowsSerialLine::~WindowsSerialLine() {
  cancelRead();
  if (writing_) {
    CancelIoEx(port_.get(), &writeOv_);
    DWORD n = 0;
    GetOverlappedResult(port_.get(), &writeOv_, &n, TRUE);
  }
  // Runs while port_ is still open, since members are destroyed after this body.
  SetCommState(port_.get(), &before_);
}

std::unique_ptr<WindowsSerialLine> WindowsSerialLine::openPath(const std::string& devicePath,
                                                               const std::string& portName,
                                                               const std::string& shownPath, SerialFault& fault) {
  // The names go in first, so that each failure below already carries them.
  fault.port = portName;
  fault.path = shownPath;
  fault.target.clear();
  auto fail = [&](ErrorCode e, DWORD error) {
    fault.error = e;
    fault.sysErrno = windows::errnoOf(error);
    return nullptr;
  };
  // The share mode of 0 is what keeps other programs out while the port is open.
  Handle port(CreateFileW(windows::widen(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr));
  if (!port) {
    const DWORD error = GetLastError();
    return fail(openError(error), error);
  }
  // A file or a console under a port's name is no serial device.
  if (GetFileType(port.get()) != FILE_TYPE_CHAR) return fail(ErrorCode::NotTerminal, 0);
  DCB before{};
  before.DCBlength = sizeof before;
  // This also tells a serial port from other character devices, such as a console, which have no
  // communications state. What it reads is given back by the destructor.
  if (!GetCommState(port.get(), &before)) return fail(ErrorCode::NotTerminal, GetLastError());
  fault.error = ErrorCode::None;
  fault.sysErrno = 0;
  // From here the line owns the handle, so the failure return below also restores the settings and
  // closes the port.
  auto line = std::unique_ptr<WindowsSerialLine>(new WindowsSerialLine(port.release(), before, fault));
  if (!line->readEvent_ || !line->writeEvent_ || !line->dataEvent_) return fail(ErrorCode::Failed, GetLastError());
  return line;
}

// The result is Gone whatever the error; fault_ keeps the difference between a vanished device
// (Gone) and another failure (Failed).
IoResult WindowsSerialLine::lost(DWORD error) {
  fault_.error = deviceGone(error) ? ErrorCode::Gone : ErrorCode::Failed;
  fault_.sysErrno = windows::errnoOf(error);
  return IoResult::Gone;
}

bool WindowsSerialLine::configure(const LineSettings& s) {
  auto fail = [&](DWORD error) {
    fault_.error = deviceGone(error) ? ErrorCode::Gone : ErrorCode::Settings;
    fault_.sysErrno = windows::errnoOf(error);
    return false;
  };
  // A read or event wait begun under the old settings must not run on into the new ones.
  cancelRead();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // Starting from the driver's own DCB keeps its values for the fields makeLineDcb leaves alone.
  if (!GetCommState(port_.get(), &dcb)) return fail(GetLastError());
  if (!makeLineDcb(dcb, s)) return fail(ERROR_INVALID_PARAMETER);
  if (!SetCommState(port_.get(), &dcb)) return fail(GetLastError());
  // A driver may accept a setting without applying it exactly, so the result is read back; a
  // difference is reported as Settings.
  DCB back{};
  back.DCBlength = sizeof back;
  if (!GetCommState(port_.get(), &back)) return fail(GetLastError());
  if (back.BaudRate != dcb.BaudRate || back.ByteSize != 8 || back.StopBits != dcb.StopBits)
    return fail(ERROR_INVALID_PARAMETER);
  // A read returns at once with what has arrived; the waits are WaitCommEvent's, beside
  // the caller's other events.
  COMMTIMEOUTS t{};
  // MAXDWORD together with two zero read totals is the combination that means "do not wait".
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  // Zero write totals set no time limit on a write; the caller's bound is kept by waitWritable
  // instead.
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = 0;
  if (!SetCommTimeouts(port_.get(), &t)) return fail(GetLastError());
  // WaitCommEvent reports just the events in this mask, so arriving bytes are what ends it.
  if (!SetCommMask(port_.get(), EV_RXCHAR)) return fail(GetLastError());
  // The results are not checked: a driver that cannot set these lines does not fail the
  // configuration.
  EscapeCommFunction(port_.get(), SETDTR);
  EscapeCommFunction(port_.get(), CLRRTS);
  if (!PurgeComm(port_.get(), PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT))
    return fail(GetLastError());
  // cancelRead may have put bytes from the old settings into readBuffer_; they are dropped like
  // those in the driver's queue.
  have_ = taken_ = 0;
  fault_.error = ErrorCode::None;
  fault_.sysErrno = 0;
  return true;
}

// True means "no failure", not "finished": a write still under way also gives true with writing_
// left set, so callers look at writing_ afterwards.
bool WindowsSerialLine::finishWrite(bool wait) {
  if (!writing_) return true;
  DWORD n = 0;
  if (GetOverlappedResult(port_.get(), &writeOv_, &n, wait ? TRUE : FALSE)) {
    writing_ = false;
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return true;
  writing_ = false;
  lost(error);
  return false;
}

IoResult WindowsSerialLine::write(const uint8_t* bytes, size_t n, size_t& moved) {
  moved = 0;
  if (!finishWrite(false)) return IoResult::Gone;
  // One write is in flight at a time, because writeBuffer_ and writeOv_ belong to it until it
  // ends.
  if (writing_ || n == 0) return n == 0 ? IoResult::Ok : IoResult::WouldBlock;
  // The bytes are copied because the write may outlast the caller's buffer. Of 300 bytes, 256 are
  // taken now and the caller offers the other 44 again.
  const size_t count = std::min(n, sizeof writeBuffer_);
  std::memcpy(writeBuffer_, bytes, count);
  ResetEvent(writeEvent_.get());
  DWORD done = 0;
  if (!WriteFile(port_.get(), writeBuffer_, static_cast<DWORD>(count), &done, &writeOv_)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return lost(error);
    // Taken: the bytes go out while the caller does other things.
    writing_ = true;
  }
  // Counts bytes accepted, not bytes sent. If they fail later, the next write or waitWritable
  // reports it.
  moved = count;
  return IoResult::Ok;
}

// Does nothing while untaken bytes remain, as a new read fills readBuffer_ from its start and
// would overwrite them. So while reading_ is set the buffer is empty.
bool WindowsSerialLine::startRead() {
  if (reading_ || have_ > taken_) return true;
  have_ = taken_ = 0;
  ResetEvent(dataEvent_.get());
  DWORD n = 0;
  if (ReadFile(port_.get(), readBuffer_, sizeof readBuffer_, &n, &dataOv_)) {
    have_ = n;
    return true;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_IO_PENDING) {
    lost(error);
    return false;
  }
  reading_ = true;
  return true;
}

// As with finishWrite, true may also mean that the read is still pending; reading_ tells.
bool WindowsSerialLine::finishRead(bool wait) {
  if (!reading_) return true;
  DWORD n = 0;
  if (GetOverlappedResult(port_.get(), &dataOv_, &n, wait ? TRUE : FALSE)) {
    reading_ = false;
    have_ = n;
    taken_ = 0;
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return true;
  reading_ = false;
  if (error == ERROR_OPERATION_ABORTED) return true;  // cancelled by us
  lost(error);
  return false;
}

// Ends both the event wait and the data read. Waiting with TRUE after each cancel matters: until
// then the system may still write into the members.
void WindowsSerialLine::cancelRead() {
  DWORD n = 0;
  if (watching_) {
    CancelIoEx(port_.get(), &readOv_);
    GetOverlappedResult(port_.get(), &readOv_, &n, TRUE);
    watching_ = false;
  }
  if (!reading_) return;
  CancelIoEx(port_.get(), &dataOv_);
  // Bytes a cancelled read had already taken are kept.
  if (GetOverlappedResult(port_.get(), &dataOv_, &n, TRUE)) {
    have_ = n;
    taken_ = 0;
  }
  reading_ = false;
}

IoResult WindowsSerialLine::read(uint8_t* bytes, size_t n, size_t& moved) {
  moved = 0;
  if (!finishRead(false)) return IoResult::Gone;
  if (have_ == taken_ && !reading_) {
    // Whatever has arrived comes at once. A port may keep the read pending until bytes
    // come (Wine's does, despite the timeouts): a later read or wait takes it in.
    if (!startRead()) return IoResult::Gone;
    if (!finishRead(false)) return IoResult::Gone;
  }
  if (have_ == taken_) return IoResult::WouldBlock;
  // With 10 bytes buffered and n = 4, moved is 4 and taken_ becomes 4; the next read gets at most
  // the remaining 6 and does not ask the driver for more.
  moved = std::min<size_t>(n, have_ - taken_);
  std::memcpy(bytes, readBuffer_ + taken_, moved);
  taken_ += static_cast<DWORD>(moved);
  return IoResult::Ok;
}

// ClearCommError is called for the queue length; it also clears the line's error state. A failed
// call counts as no bytes.
bool WindowsSerialLine::arrived() {
  DWORD errors = 0;
  COMSTAT stat{};
  return ClearCommError(port_.get(), &errors, &stat) && stat.cbInQue > 0;
}

WaitResult WindowsSerialLine::waitReadable(int64_t timeoutUs, int alsoFd) {
  if (!finishRead(false)) return WaitResult::Gone;
  if (have_ > taken_ || (!reading_ && arrived())) return WaitResult::Ready;
  // A zero or negative timeout puts the deadline at now, which makes this a single poll.
  const int64_t deadline = monotonicNowUs() + (timeoutUs > 0 ? timeoutUs : 0);
  HANDLE also = alsoFd == -1 ? nullptr : windows::slotHandle(alsoFd);
  for (;;) {
    if (!reading_) {
      // A watch left pending by an earlier call that timed out is used again, which is why mask_
      // and readOv_ are members and not locals.
      if (!watching_) {
        ResetEvent(readEvent_.get());
        mask_ = 0;
        if (WaitCommEvent(port_.get(), &mask_, &readOv_)) {
          if (arrived()) return WaitResult::Ready;
        } else if (GetLastError() == ERROR_IO_PENDING) {
          watching_ = true;
        } else {
          lost(GetLastError());
          return WaitResult::Gone;
        }
      }
      // Looked at again after the watch is set up, since bytes may have come in since the first
      // check and need not raise a new event.
      if (arrived()) return WaitResult::Ready;
    }
    // A pending read takes the next bytes itself: then its end is what to wait for.
    HANDLE handles[2] = {reading_ ? dataEvent_.get() : readEvent_.get(), also};
    const DWORD count = also ? 2 : 1;
    // If both handles are set, the lower index is reported, so the serial line is looked at before
    // the caller's handle.
    const DWORD r = WaitForMultipleObjects(count, handles, FALSE, windows::waitMs(deadline - monotonicNowUs()));
    if (r == WAIT_OBJECT_0) {
      if (reading_) {
        if (!finishRead(false)) return WaitResult::Gone;
        if (have_ > taken_) return WaitResult::Ready;
      } else {
        DWORD n = 0;
        // The watch has ended, so the next pass must start a new one. It may have ended for bytes
        // already read, hence the check of the queue before Ready.
        watching_ = false;
        if (!GetOverlappedResult(port_.get(), &readOv_, &n, TRUE) && GetLastError() != ERROR_OPERATION_ABORTED) {
          lost(GetLastError());
          return WaitResult::Gone;
        }
        if (arrived()) return WaitResult::Ready;
      }
      if (monotonicNowUs() >= deadline) return WaitResult::Timeout;
      continue;
    }
    if (count == 2 && r == WAIT_OBJECT_0 + 1) return WaitResult::Other;
    if (r == WAIT_TIMEOUT) {
      // The wait may end a little before the deadline; the clock decides.
      if (monotonicNowUs() < deadline) continue;
      return WaitResult::Timeout;
    }
    // A handle that cannot be waited for would end every wait at once: left out.
    if (count == 2) {
      also = nullptr;
      continue;
    }
    lost(GetLastError());
    return WaitResult::Gone;
  }
}

// Writable means that the previous write has ended, as write takes nothing new before that.
WaitResult WindowsSerialLine::waitWritable(int64_t timeoutUs) {
  if (!finishWrite(false)) return WaitResult::Gone;
  if (!writing_) return WaitResult::Ready;
  const DWORD r = WaitForSingleObject(writeEvent_.get(), windows::waitMs(timeoutUs));
  if (r == WAIT_TIMEOUT) return WaitResult::Timeout;
  if (!finishWrite(true)) return WaitResult::Gone;
  return WaitResult::Ready;
}

void WindowsSerialLine::flushInput() {
  // Input may sit in a pending read, in readBuffer_ or in the driver's queue. The cancel comes
  // first because it can itself move bytes into the buffer.
  cancelRead();
  have_ = taken_ = 0;
  PurgeComm(port_.get(), PURGE_RXCLEAR);
}

void WindowsSerialLine::pause(int64_t timeoutUs) { sleepUs(timeoutUs); }

WaitResult WindowsSerialLine::gather(int64_t timeoutUs, int alsoFd) { return waitAside(timeoutUs, alsoFd); }

WaitResult waitAside(int64_t timeoutUs, int alsoSlot) {
  if (alsoSlot == -1) {
    sleepUs(timeoutUs);
    return WaitResult::Timeout;
  }
  const int64_t deadline = monotonicNowUs() + (timeoutUs > 0 ? timeoutUs : 0);
  for (;;) {
    const DWORD r = WaitForSingleObject(windows::slotHandle(alsoSlot), windows::waitMs(deadline - monotonicNowUs()));
    if (r == WAIT_OBJECT_0) return WaitResult::Other;
    // The handle cannot be waited for; sleeping out the rest keeps a caller's loop from spinning.
    if (r != WAIT_TIMEOUT) {
      sleepUs(deadline - monotonicNowUs());
      return WaitResult::Timeout;
    }
    if (monotonicNowUs() >= deadline) return WaitResult::Timeout;
  }
}

std::unique_ptr<SerialLine> WindowsSerialOpener::open(int portIndex, SerialFault& fault) {
  fault = SerialFault{};
  if (portIndex < 0 || portIndex > 3) {
    fault.error = ErrorCode::NotSelected;
    return nullptr;
  }
  const std::string name = comName(portIndex);
  // The prefix names the device itself, so a file of that name in the working directory is not
  // opened.
  return WindowsSerialLine::openPath("\\\\.\\" + name, name, name, fault);
}

// Tries the name as a URL, then as COMn, then as a regular file. Whatever is left, including a
// name that does not exist, goes to CreateFile, whose error then fills the fault.
std::unique_ptr<SerialLine> openPortName(const std::string& name, const std::string& portName, KeyProbe* keys,
                                         SerialFault& fault) {
  fault = SerialFault{};
  fault.port = portName;
  if (meantAsNetUrl(name)) {
    NetAddress address;
    if (!parseNetUrl(name, address)) {
      fault.path = name;
      fault.error = ErrorCode::BadUrl;
      return nullptr;
    }
    return NetSerialLine::open(address, fault, keys);
  }
  // COMn by its name, wherever the working directory is.
  if (comNumber(name)) return WindowsSerialLine::openPath("\\\\.\\" + name, portName, name, fault);
  // A regular file names a port on a serial device server.
  const DWORD a = GetFileAttributesW(windows::widePath(name).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && !(a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    fault.path = name;
    NetAddress address;
    if (!readNetEntry(name, address)) {
      fault.error = ErrorCode::BadEntry;
      return nullptr;
    }
    return NetSerialLine::open(address, fault, keys);
  }
  return WindowsSerialLine::openPath(name, portName, name, fault);
}

// The same upper limit as in comNumber.
int highestComPort() { return 255; }

}  // namespace platform
