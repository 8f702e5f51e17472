/*
 * Sits between the driver and an opened line: each transfer goes to the inner line first, and the
 * bytes it reports as moved are then told to a LineTrace. The trace collects them into a group in
 * memory and writes that as one line when the kind changes, a pause is long enough, or a note, a
 * change of exchange or the destructor ends it. Lines opened through the TracingOpener keep a
 * reference to the trace and write to it as they are destroyed, so the trace must outlive them.
 */
#include "device/line_trace.h"

#include <algorithm>
#include <cstdio>

#include "device/driver.h"
#include "device/port_text.h"
#include "platform/last_words.h"

namespace device {
namespace {

// Eleven bits at 1200 baud, 9166 µs after integer division; the constructor's gap of 18332 µs
// holds until the first lineSettings.
constexpr int64_t kCharacterUsAt1200 = 11 * 1'000'000 / 1200;
// More than the driver ever leaves unread; the rest is dropped untold.
constexpr size_t kMostDroppedBytesTold = 4096;

const char* parityLetter(platform::Parity p) {
  switch (p) {
    case platform::Parity::None: return "N";
    case platform::Parity::Even: return "E";
    case platform::Parity::Odd: return "O";
  }
  return "?";
}

// The line as the driver gets it, with every byte that crosses it told to the trace.
class TracingLine final : public platform::SerialLine {
 public:
  TracingLine(std::unique_ptr<platform::SerialLine> inner, LineTrace& trace, std::string name)
      : inner_(std::move(inner)), trace_(trace), name_(std::move(name)) {}
  // Runs before inner_ is destroyed, so the note is written while the inner line still exists. The
  // empty name puts the closing line for signals back to its "ended" form.
  ~TracingLine() override {
    trace_.note("closed " + name_);
    trace_.lineOpen({});
  }

  bool setUp() override {
    bool ok = inner_->setUp();
    if (!ok) trace_.note("set-up failed: " + portFaultReason(inner_->fault()));
    return ok;
  }
  bool configure(const platform::LineSettings& s) override {
    bool ok = inner_->configure(s);
    // The gap follows the settings asked for, even when the inner line refused them.
    trace_.lineSettings(s);
    trace_.note("line " + std::to_string(s.baud) + " 8" + parityLetter(s.parity) + std::to_string(s.stopBits) +
                (ok ? "" : ": " + portFaultReason(inner_->fault())));
    return ok;
  }
  platform::IoResult write(const uint8_t* bytes, size_t n, size_t& moved) override {
    platform::IoResult r = inner_->write(bytes, n, moved);
    // Tells moved, not n, so a partial write shows just the part that was taken.
    trace_.sent(bytes, moved);
    if (r == platform::IoResult::Gone) trace_.note("gone: " + portFaultReason(inner_->fault()));
    return r;
  }
  platform::IoResult read(uint8_t* bytes, size_t n, size_t& moved) override {
    platform::IoResult r = inner_->read(bytes, n, moved);
    trace_.received(bytes, moved);
    if (r == platform::IoResult::Gone) trace_.note("gone: " + portFaultReason(inner_->fault()));
    return r;
  }
  platform::WaitResult waitReadable(int64_t timeoutUs, int alsoFd) override {
    return inner_->waitReadable(timeoutUs, alsoFd);
  }
  platform::WaitResult waitWritable(int64_t timeoutUs) override { return inner_->waitWritable(timeoutUs); }
  // What the driver throws away unread is read here first, so that the trace shows
  // every byte that came.
  void flushInput() override {
    uint8_t bytes[256];
    // Up to 256 bytes a round, so 16 full reads reach the limit; a result other than Ok ends it
    // sooner.
    for (size_t told = 0; told < kMostDroppedBytesTold;) {
      size_t moved = 0;
      const platform::IoResult r = inner_->read(bytes, std::min(sizeof bytes, kMostDroppedBytesTold - told), moved);
      trace_.dropped(bytes, moved);
      told += moved;
      if (r == platform::IoResult::Gone) trace_.note("gone: " + portFaultReason(inner_->fault()));
      if (r != platform::IoResult::Ok) break;
    }
    // Still needed after the reads: it drops what lay beyond the limit or came in meanwhile.
    inner_->flushInput();
  }
  void pause(int64_t timeoutUs) override { inner_->pause(timeoutUs); }
  platform::WaitResult gather(int64_t timeoutUs, int alsoFd) override { return inner_->gather(timeoutUs, alsoFd); }
  const platform::SerialFault& fault() const override { return inner_->fault(); }

 private:
  std::unique_ptr<platform::SerialLine> inner_;
  LineTrace& trace_;
  std::string name_;
};

}  // namespace

// The label is stored with its leading space, so the lines can be joined without testing whether
// there is one.
LineTrace::LineTrace(std::unique_ptr<platform::AppendFile> file, const platform::Clock& clock, std::string_view title,
                     std::string_view label)
    : file_(std::move(file)),
      clock_(clock),
      label_(label.empty() ? "" : " " + std::string(label)),
      gapUs_(2 * kCharacterUsAt1200) {
  platform::LocalTime t = clock_.localTime();
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  note(std::string(title) + ", started " + when + " local time, at " + stamp(clock_.monotonicUs()) + " monotonic");
}

// The pending group has to be written while file_ is alive, and the registered descriptor replaced
// by -1 before file_ goes, or the handler would keep one whose file object no longer exists.
LineTrace::~LineTrace() {
  endGroup();
  if (closeOnSignals_) platform::term_restore::setLastWords(-1, {});
}

// The first failed append sets writeError_, and from then on lines are dropped silently; callers
// need not check.
void LineTrace::write(const std::string& line) {
  if (!file_ || writeError_) return;
  writeError_ = file_->append(line);
}

bool LineTrace::takeWriteWarning(platform::Error& error) {
  if (!writeError_ || warned_) return false;
  warned_ = true;
  error = writeError_;
  return true;
}

// Without a file the flag stays false, and lineOpen then returns before it would use file_. The
// text starts as "ended"; a port's name enters it with the next lineOpen.
void LineTrace::closeOnSignals() {
  closeOnSignals_ = file_ != nullptr;
  lineOpen({});
}

void LineTrace::lineOpen(const std::string& name) {
  if (!closeOnSignals_) return;
  // Ends in ": " because the reason is put after it. With the label kazan and COM2 open the text
  // is "# kazan closed COM2: ".
  const std::string text = "#" + label_ + (name.empty() ? " ended: " : " closed " + name + ": ");
  // A name too long for the handler's storage closes without it.
  if (!platform::term_restore::setLastWords(file_->descriptor(), text))
    platform::term_restore::setLastWords(file_->descriptor(), "#" + label_ + " closed: ");
}

std::string LineTrace::stamp(int64_t us) const {
  char b[32];
  // The fraction is padded to six digits: 5000 µs gives "0.005000", which without the padding
  // would read as a larger time.
  std::snprintf(b, sizeof b, "%lld.%06lld", static_cast<long long>(us / 1'000'000),
                static_cast<long long>(us % 1'000'000));
  return b;
}

void LineTrace::note(std::string_view text) {
  endGroup();
  write("#" + label_ + " " + std::string(text) + "\n");
}

void LineTrace::lineSettings(const platform::LineSettings& s) {
  // Two character times: 8E1 at 1200 baud has 11 bits, so 22,000,000 / 1200 = 18333 µs. A speed of
  // zero or less counts as 1200, which avoids dividing by zero.
  gapUs_ = 2 * characterBits(s) * 1'000'000LL / (s.baud > 0 ? s.baud : 1200);
}

void LineTrace::exchange(const char* name) {
  // Must come before the new name is set, because endGroup writes whatever exchange_ holds at that
  // moment. Just the pointer is kept, so the name must live as long as it is in use.
  endGroup();
  exchange_ = name;
}

void LineTrace::add(Kind kind, const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  int64_t now = clock_.monotonicUs();
  // The line was quiet before these bytes for at most the time since the last one less
  // the time the rest of them took on the wire.
  const int64_t quietUs = now - lastByteUs_ - static_cast<int64_t>(n - 1) * (gapUs_ / 2);
  // Half the gap is one character time. At 8E1 and 1200 baud, 8 bytes read 70000 µs after the last
  // one leave 70000 - 7 * 9166 = 5838 µs of quiet, below 18333, so they join the group.
  if (open_ && (kind != groupKind_ || quietUs > gapUs_)) endGroup();
  if (!open_) {
    open_ = true;
    groupKind_ = kind;
    groupStartUs_ = now;
    group_.clear();
  }
  for (size_t i = 0; i < n; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    group_ += hex;
  }
  lastByteUs_ = now;
}

void LineTrace::endGroup() {
  if (!open_) return;
  open_ = false;
  const char* kind = groupKind_ == Kind::Sent ? " tx " : groupKind_ == Kind::Received ? " rx " : " dropped ";
  // Each byte in group_ brings its own leading space, so none is added after the exchange name.
  write(stamp(groupStartUs_) + label_ + kind + (exchange_ ? exchange_ : "-") + group_ + "\n");
}

std::unique_ptr<platform::SerialLine> TracingOpener::open(int portIndex, platform::SerialFault& fault) {
  std::unique_ptr<platform::SerialLine> line = inner_.open(portIndex, fault);
  if (!line) {
    trace_.note("cannot open " + portFaultText(fault));
    return nullptr;
  }
  // On success too the name is taken from fault, so the inner opener has to fill in the port and
  // path there; with both empty it would read "COM".
  std::string name = portFaultWhere(fault);
  trace_.note("opened " + name);
  trace_.lineOpen(name);
  return std::make_unique<TracingLine>(std::move(line), trace_, name);
}

}  // namespace device
