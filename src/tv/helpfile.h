// Help files ("FBHF"): reading them (the help compiler in tools/helpc writes them;
// tv/helplayout lays a topic out for the help window).
//
// A help file is outside input: THelpFile checks every count, size and offset when it
// opens the file and rejects a damaged one with an error text; after that, every lookup
// is served from memory and cannot fail (a context without a topic gives the
// substitute topic). Texts are code-page bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Width of the INT fields (paragraph and reference counts, wrap flag, reference target
// and offset): 2 bytes in files of 16-bit DOS compilers, 4 bytes in 32-bit files.
enum class HelpIntWidth { Bits16 = 2, Bits32 = 4 };

struct HelpParagraph {
  bool wrap = false;  // true: re-wrapped to the window width; false: kept as lines
  std::string text;   // line feeds (0x0A) end lines; 0xFF is a blank that never breaks
  bool operator==(const HelpParagraph&) const = default;
};

struct HelpCrossRef {
  int target = -1;     // context number of the referenced topic; -1 = unresolved
  int offset = 1;      // 1-based byte position in the topic's text (all paragraphs joined)
  uint8_t length = 0;  // number of highlighted bytes
  bool operator==(const HelpCrossRef&) const = default;
};

struct HelpTopic {
  std::vector<HelpParagraph> paragraphs;
  std::vector<HelpCrossRef> refs;  // in text order
  // All paragraph texts joined: the text that reference offsets count in.
  std::string text() const;
  bool operator==(const HelpTopic&) const = default;
};

class THelpFile {
 public:
  // Largest file accepted; a help file is a few kilobytes.
  static constexpr size_t kMaxFileSize = 16u << 20;

  // Reads and checks a help file (opened read-only). On failure returns nothing and
  // puts the reason into *error (if given).
  static std::optional<THelpFile> open(const std::string& path, std::string* error = nullptr);
  static std::optional<THelpFile> fromBytes(std::span<const uint8_t> bytes, std::string* error = nullptr);

  // The topic for a context; the substitute topic when the context has none.
  HelpTopic getTopic(int context) const;
  bool hasTopic(int context) const;
  // An empty line, then " No help available in this context.".
  static HelpTopic invalidTopic();

  HelpIntWidth intWidth() const { return width_; }
  // Topics in file order (also those no context points to).
  const std::vector<HelpTopic>& topics() const { return topics_; }
  // Per context number 0 .. N-1: the position in topics(), or -1 for none.
  const std::vector<int>& index() const { return index_; }

 private:
  THelpFile() = default;
  HelpIntWidth width_ = HelpIntWidth::Bits16;
  std::vector<HelpTopic> topics_;
  std::vector<int> index_;
};
