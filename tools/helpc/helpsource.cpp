/*
 * Compiles help source in one pass over its lines and settles cross references at the end, because
 * a topic may be named before it is defined. Each line either opens a topic or adds to the open
 * paragraph, and references are taken out of the text as it is stored. The open topic is the last
 * one in the result, so text is refused until a topic line has come. Problems are collected
 * instead of stopping the pass, so one run can report many of them.
 */
#include "helpsource.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>

#include "helpwriter.h"
#include "platform/codepage.h"

namespace {

constexpr char kDosEndOfFile = 0x1A;
constexpr unsigned char kReferenceBlank = 0xFF;  // a blank the viewer never breaks at
// defineSymbol is given the counter plus one, so the first name without a number gets context 3.
constexpr int kFirstContextCounter = 2;          // 1 belongs to the framework

// A reference whose target is looked up in finish(). It holds positions instead of pointers
// because the vectors of topics and references move their elements as they grow.
struct PendingRef {
  size_t topic;
  size_t ref;
  std::string symbol;
  int line;
};

// The cast matters for code-page bytes from 0x80 up: where char is signed they are negative, and
// std::isalpha is undefined for such values.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// An empty line counts as blank too, since all_of is true for an empty range. handleLine relies on
// this when it later reads line[0].
bool isBlankLine(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Good for one run: run() moves the result out and the counters are not reset.
class Compiler {
 public:
  Compiler(bool utf8, HelpIntWidth width) : utf8_(utf8), width_(width) {}

  CompiledHelp run(std::string_view source) {
    // Without the end byte find returns npos, and substr then keeps the whole source.
    source = source.substr(0, source.find(kDosEndOfFile));
    // With the byte order mark in place, a first line ".topic" would not start with '.' and would
    // be taken for text.
    if (utf8_ && source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    int lineNo = 0;
    while (!source.empty()) {
      const size_t lf = source.find('\n');
      std::string_view raw = source.substr(0, lf);
      source.remove_prefix(lf == std::string_view::npos ? source.size() : lf + 1);
      if (raw.ends_with('\r')) raw.remove_suffix(1);
      line_ = ++lineNo;
      handleLine(raw);
    }
    line_ = 0;
    // The last paragraph must be stored before finish(), which checks whole topics.
    endTopic();
    finish();
    return std::move(out_);
  }

 private:
  void error(std::string message) { out_.diagnostics.push_back({line_, true, std::move(message)}); }
  void warning(std::string message) { out_.diagnostics.push_back({line_, false, std::move(message)}); }

  void handleLine(std::string_view raw) {
    // Tested before anything else, so a comment line inside a paragraph neither ends it nor counts
    // as blank.
    if (raw.starts_with(';')) return;  // comment
    std::string line;
    if (utf8_) {
      line = platform::toCp(raw);
      // A '?' gained in the conversion marks a replaced character. Counting both sides lets real
      // question marks pass: "why?" has one before and one after.
      if (std::count(line.begin(), line.end(), '?') > std::count(raw.begin(), raw.end(), '?'))
        error("character not in the code page (or not UTF-8)");
    } else {
      line = std::string(raw);
    }
    if (line.starts_with('.')) {
      endTopic();
      topicLine(line);
      return;
    }
    if (isBlankLine(line)) {
      endParagraph();
      ++blankLines_;
      return;
    }
    if (!inTopic_) {
      // Reported once, or every line of a long preamble would give the same message.
      if (!reportedTextBeforeTopic_) error("text before the first .topic line");
      reportedTextBeforeTopic_ = true;
      return;
    }
    // Just a space makes a paragraph pre-formatted; a line that starts with a tab is wrapped text.
    const bool wrap = line[0] != ' ';
    if (paragraph_ && paragraph_->wrap != wrap) endParagraph();
    if (!paragraph_) {
      paragraph_.emplace();
      paragraph_->wrap = wrap;
      // Blank lines seen since the last paragraph become newlines at the start of this one, so two
      // of them give a text starting with "\n\n".
      paragraph_->text.assign(static_cast<size_t>(blankLines_), '\n');
      blankLines_ = 0;
    }
    // The second argument is where this line starts in the whole topic: the size of the finished
    // paragraphs plus what the open one holds so far. Reference offsets are counted from there.
    paragraph_->text += textOfLine(line, topicTextSize_ + paragraph_->text.size());
    paragraph_->text += wrap ? ' ' : '\n';
  }

  // ".topic Name[=number][, Name[=number]]...": all names denote the new topic.
  void topicLine(std::string_view line) {
    // The topic is opened before its names are parsed. After a faulty .topic line the text below
    // still has a topic to go to and causes no further errors, and topicLines_ stays in step with
    // out_.topics.
    inTopic_ = true;
    topicTextSize_ = 0;
    blankLines_ = 0;
    out_.topics.emplace_back();
    topicLines_.push_back(line_);
    size_t i = 1;
    while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
    std::string command(line.substr(1, i - 1));
    std::transform(command.begin(), command.end(), command.begin(), [](unsigned char c) { return std::tolower(c); });
    if (command != "topic") {
      error("unknown command '." + std::string(line.substr(1, i - 1)) + "' (expected .topic)");
      return;
    }
    auto skipBlanks = [&] {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    for (;;) {
      skipBlanks();
      if (i >= line.size() || !isNameStart(line[i])) {
        error("topic name expected in .topic line");
        return;
      }
      const size_t start = i;
      while (i < line.size() && isNameChar(line[i])) ++i;
      const std::string name(line.substr(start, i - start));
      skipBlanks();
      std::optional<long> number;
      if (i < line.size() && line[i] == '=') {
        ++i;
        skipBlanks();
        const size_t digits = i;
        long value = 0;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
          // Stops at 16380, one above the highest context, so that a long row of digits cannot
          // overflow. defineSymbol still sees a number that is too large and refuses it.
          value = std::min<long>(value * 10 + (line[i] - '0'), kMaxHelpContext + 1L);
          ++i;
        }
        if (i == digits) {
          error("context number expected after '" + name + "='");
          return;
        }
        number = value;
        skipBlanks();
      }
      // For ".topic A=10, B" this gives A context 10 and B context 11.
      defineSymbol(name, number.value_or(counter_ + 1L));
      if (i >= line.size()) return;
      if (line[i] != ',') {
        error(std::string("unexpected '") + line[i] + "' in .topic line");
        return;
      }
      ++i;
    }
  }

  void defineSymbol(const std::string& name, long context) {
    if (context > kMaxHelpContext) {
      error("context number of '" + name + "' above " + std::to_string(kMaxHelpContext));
      return;
    }
    // Moved on before the checks for duplicates, so the names after a refused one keep the numbers
    // they would have had anyway.
    counter_ = static_cast<int>(context);
    if (auto it = symbolLines_.find(name); it != symbolLines_.end()) {
      error("topic name '" + name + "' already defined in line " + std::to_string(it->second));
      return;
    }
    for (const auto& s : out_.symbols)
      if (s.context == context) {
        error("context " + std::to_string(context) + " of '" + name + "' already used by '" + s.name + "'");
        return;
      }
    symbolLines_[name] = line_;
    out_.symbols.push_back({name, counter_});
    symbolTopics_[name] = out_.topics.size() - 1;
  }

  // The stored text of one line: "{text}" and "{text:Symbol}" become highlighted text
  // with a cross reference, "{{" is a literal brace. `at` is the 0-based position of the
  // line's first byte in the topic's text.
  std::string textOfLine(std::string_view line, size_t at) {
    std::string text;
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c != '{') {
        text += c;
        ++i;
      } else if (i + 1 < line.size() && line[i + 1] == '{') {
        text += '{';
        i += 2;
      } else if (auto next = reference(line, i + 1, at + text.size(), text)) {
        i = *next;
      } else {
        // After a faulty reference the rest of the line is dropped; the text before it stays.
        return text;
      }
    }
    return text;
  }

  // Parses the reference starting after its '{' at `i`, appends its highlighted text
  // and returns the position after its '}'; nothing on an error.
  std::optional<size_t> reference(std::string_view line, size_t i, size_t at, std::string& text) {
    std::string shown;
    std::string symbol;
    bool inSymbol = false;
    for (;; ++i) {
      if (i >= line.size()) {
        error("cross reference not closed on its line (missing '}')");
        return std::nullopt;
      }
      const char c = line[i];
      const bool doubled = i + 1 < line.size() && line[i + 1] == c;
      // Doubling counts in the shown text but not in the symbol. "{a::b:Name}" shows "a:b" and
      // refers to Name, while in "{a:Name}}" the first '}' ends the reference.
      if (c == '}' && !(doubled && !inSymbol)) break;
      if (!inSymbol && c == ':' && !doubled) {
        inSymbol = true;
        continue;
      }
      if (!inSymbol && doubled && (c == ':' || c == '}')) ++i;
      (inSymbol ? symbol : shown) += c;
    }
    if (shown.empty()) {
      error("empty cross reference text");
      return std::nullopt;
    }
    if (!inSymbol) symbol = shown;
    if (symbol.empty()) {
      error("topic name expected after ':' in cross reference");
      return std::nullopt;
    }
    // The length is stored in one byte.
    if (shown.size() > 255) {
      error("cross reference text longer than 255 bytes");
      return std::nullopt;
    }
    HelpTopic& topic = out_.topics.back();
    // The size before the push_back below is the position that the new reference will get.
    pending_.push_back({out_.topics.size() - 1, topic.refs.size(), symbol, line_});
    // The target stays -1 unless finish() finds the name. The offset is 1-based: a reference at
    // the very start of a topic gets 1.
    topic.refs.push_back(
        {-1, static_cast<int>(std::min<size_t>(at + 1, INT32_MAX)), static_cast<uint8_t>(shown.size())});
    // Done after the symbol was copied from the shown text. One byte replaces one byte, so the
    // stored length still holds.
    std::replace(shown.begin(), shown.end(), ' ', static_cast<char>(kReferenceBlank));
    text += shown;
    return i + 1;
  }

  void endParagraph() {
    if (!paragraph_) return;
    // The size must be added before the text is moved away.
    topicTextSize_ += paragraph_->text.size();
    out_.topics.back().paragraphs.push_back(std::move(*paragraph_));
    paragraph_.reset();
  }

  // Blank lines at the end of a topic are dropped.
  void endTopic() {
    endParagraph();
    blankLines_ = 0;
  }

  void finish() {
    for (const auto& p : pending_) {
      auto it = symbolTopics_.find(p.symbol);
      if (it == symbolTopics_.end()) {
        out_.diagnostics.push_back({p.line, false, "unresolved forward reference '" + p.symbol + "'"});
        continue;
      }
      for (const auto& s : out_.symbols)
        if (s.name == p.symbol) out_.topics[p.topic].refs[p.ref].target = s.context;
    }
    for (size_t t = 0; t < out_.topics.size(); ++t)
      if (std::string problem = helpTopicProblem(out_.topics[t], width_); !problem.empty())
        out_.diagnostics.push_back({topicLines_[t], true, problem});
    if (out_.topics.empty()) {
      out_.diagnostics.push_back({0, true, "no .topic in the source"});
      return;
    }
    int highest = 0;
    // Room is made for the highest context, rounded up: with 12 as the highest there are 20
    // entries, with 9 there are 10. Numbers without a topic stay -1.
    for (const auto& s : out_.symbols) highest = std::max(highest, s.context);
    // The index grows in steps of ten, as the classic compiler wrote it.
    out_.index.assign(static_cast<size_t>(highest / 10 + 1) * 10, -1);
    // A topic with several names gets one entry for each of them, all with the same position.
    for (const auto& s : out_.symbols)
      out_.index[static_cast<size_t>(s.context)] = static_cast<int>(symbolTopics_[s.name]);
    // finish() reports about earlier lines after the pass has ended, hence the sort. Being stable,
    // it keeps the messages of one line in the order they arose.
    std::stable_sort(out_.diagnostics.begin(), out_.diagnostics.end(),
                     [](const HelpDiagnostic& a, const HelpDiagnostic& b) { return a.line < b.line; });
  }

  const bool utf8_;
  const HelpIntWidth width_;
  CompiledHelp out_;
  int line_ = 0;
  bool inTopic_ = false;
  bool reportedTextBeforeTopic_ = false;
  int counter_ = kFirstContextCounter;
  int blankLines_ = 0;
  // Counts finished paragraphs of the current topic, not the open one.
  size_t topicTextSize_ = 0;
  std::optional<HelpParagraph> paragraph_;
  std::vector<int> topicLines_;
  std::map<std::string, int> symbolLines_;
  std::map<std::string, size_t> symbolTopics_;
  std::vector<PendingRef> pending_;
};

}  // namespace

// Warnings, such as an unresolved reference, do not count.
bool CompiledHelp::ok() const {
  return std::none_of(diagnostics.begin(), diagnostics.end(), [](const HelpDiagnostic& d) { return d.error; });
}

CompiledHelp compileHelpSource(std::string_view source, bool utf8, HelpIntWidth width) {
  return Compiler(utf8, width).run(source);
}
