// A trace of everything that crosses the serial line, for diagnosis in the field. It
// sits between the driver and its lines (a decorator of the line interface), so it
// works for every kind of line and changes no timing beyond the cost of its writes.
//
// One line per byte group: "<monotonic s.us> <tx|rx|dropped> <exchange> <hex bytes>", tx
// from the PC to the device, rx back, dropped what came back unasked and was thrown
// away unread by the driver (before a frame or a handshake); a group is a run of bytes
// of one kind within one exchange with no pause longer than two character times. The exchange is read,
// settings-upload or clock-upload ("-" outside one). Lines starting with '#' tell when
// the trace began, which port was opened or why not, and the line settings. A trace with
// a label (several lines traced into one file, each by its own LineTrace on its own
// AppendFile) carries it after the time stamp and after the '#'.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/serial_line.h"

namespace device {

class LineTrace {
 public:
  // title heads the trace ("lumvera 1.1.0 read"). A trace is told the bytes of one
  // driver (see Driver), used by one thread at a time.
  LineTrace(std::unique_ptr<platform::AppendFile> file, const platform::Clock& clock, std::string_view title,
            std::string_view label = {});
  ~LineTrace();
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  // Bytes that crossed the line in one write or read: read together, they may have come
  // in over their time on the wire before it.
  void sent(const uint8_t* bytes, size_t n) { add(Kind::Sent, bytes, n); }
  void received(const uint8_t* bytes, size_t n) { add(Kind::Received, bytes, n); }
  void dropped(const uint8_t* bytes, size_t n) { add(Kind::Dropped, bytes, n); }
  // A '#' line, after the pending group.
  void note(std::string_view text);
  // The line's character time sets how long a pause ends a group.
  void lineSettings(const platform::LineSettings& settings);
  // The exchange the following bytes belong to (nullptr: none); ends the group.
  void exchange(const char* name);

  // The first write that failed (the rest of the trace is then not written); none
  // while every write succeeded.
  const platform::Error& writeError() const { return writeError_; }
  // True once, with the error, after a write failed: for the one warning about it.
  bool takeWriteWarning(platform::Error& error);

  // From now on an end that runs no more of the program's code while its terminal is
  // set up (a crash; on Windows also Ctrl+Break and the console closed) still gives the
  // trace its closing line ("# closed COM2: SIGSEGV").
  void closeOnSignals();
  // The line called name was opened, or closed (name empty), for that closing line.
  void lineOpen(const std::string& name);

 private:
  enum class Kind : uint8_t { Sent, Received, Dropped };
  void add(Kind kind, const uint8_t* bytes, size_t n);
  void endGroup();
  void write(const std::string& line);
  std::string stamp(int64_t us) const;

  std::unique_ptr<platform::AppendFile> file_;
  const platform::Clock& clock_;
  std::string label_;  // " kazan", or empty
  const char* exchange_ = nullptr;
  int64_t gapUs_;
  bool open_ = false;  // a group is being collected
  Kind groupKind_ = Kind::Sent;
  platform::Error writeError_;
  bool warned_ = false;
  bool closeOnSignals_ = false;
  int64_t groupStartUs_ = 0, lastByteUs_ = 0;
  std::string group_;
};

// Hands out the inner opener's lines wrapped so that the trace sees their bytes.
class TracingOpener final : public platform::SerialOpener {
 public:
  TracingOpener(platform::SerialOpener& inner, LineTrace& trace) : inner_(inner), trace_(trace) {}
  std::unique_ptr<platform::SerialLine> open(int portIndex, platform::SerialFault& fault) override;
  void watchKeys(platform::KeyProbe* keys) override { inner_.watchKeys(keys); }

 private:
  platform::SerialOpener& inner_;
  LineTrace& trace_;
};

// Names the exchange under way in the trace given (none when null), for as long as it
// lives.
class ExchangeScope {
 public:
  ExchangeScope(LineTrace* trace, const char* name) : trace_(trace) {
    if (trace_) trace_->exchange(name);
  }
  ~ExchangeScope() {
    if (trace_) trace_->exchange(nullptr);
  }
  ExchangeScope(const ExchangeScope&) = delete;
  ExchangeScope& operator=(const ExchangeScope&) = delete;

 private:
  LineTrace* trace_;
};

}  // namespace device
