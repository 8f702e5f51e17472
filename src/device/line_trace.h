// A trace of everything that crosses the serial line, for diagnosis in the field. It
// sits between the driver and its lines (a decorator of the line interface), so it
// works for every kind of line and changes no timing beyond the cost of its writes.
//
// One line per byte group: "<monotonic s.us> <tx|rx> <exchange> <hex bytes>", tx from
// the PC to the device, rx back; a group is a run of bytes in one direction within one
// exchange with no pause longer than two character times. The exchange is read,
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
  LineTrace(std::unique_ptr<platform::AppendFile> file, const platform::Clock& clock,
            std::string_view title, std::string_view label = {});
  ~LineTrace();
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  void sent(uint8_t byte) { add(true, byte); }
  void received(uint8_t byte) { add(false, byte); }
  // A '#' line, after the pending group.
  void note(std::string_view text);
  // The line's character time sets how long a pause ends a group.
  void lineSettings(const platform::LineSettings& settings);
  // The exchange the following bytes belong to (nullptr: none); ends the group.
  void exchange(const char* name);

 private:
  void add(bool sent, uint8_t byte);
  void endGroup();
  std::string stamp(int64_t us) const;

  std::unique_ptr<platform::AppendFile> file_;
  const platform::Clock& clock_;
  std::string label_;  // " kazan", or empty
  const char* exchange_ = nullptr;
  int64_t gapUs_;
  bool open_ = false;  // a group is being collected
  bool groupSent_ = false;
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
