// Help files for the help-window tests, made with the project's own help-file writer.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "helpc/helpwriter.h"
#include "platform/codepage.h"
#include "tv/helpfile.h"

namespace helpwin {

struct Link {
  std::string words;  // UTF-8; the first occurrence after the previous link
  int target;
};

// A topic from UTF-8 paragraphs; '~' stands for 0xFF, the unbreakable blank.
inline HelpTopic topic(std::vector<HelpParagraph> paragraphs, const std::vector<Link>& links = {}) {
  HelpTopic t;
  for (auto& p : paragraphs) {
    p.text = platform::toCp(p.text);
    for (char& c : p.text)
      if (c == '~') c = static_cast<char>(0xFF);
  }
  t.paragraphs = std::move(paragraphs);
  const std::string text = t.text();
  size_t from = 0;
  for (const Link& l : links) {
    const std::string words = platform::toCp(l.words);
    const size_t at = text.find(words, from);
    EXPECT_NE(at, std::string::npos) << l.words;
    if (at == std::string::npos) continue;
    t.refs.push_back({l.target, static_cast<int>(at) + 1, static_cast<uint8_t>(words.size())});
    from = at + words.size();
  }
  return t;
}

// The bytes of a help file with the topics at their context numbers.
inline std::vector<uint8_t> helpFileBytes(const std::map<int, HelpTopic>& byContext) {
  std::vector<HelpTopic> topics;
  std::vector<int> index(byContext.empty() ? 0 : static_cast<size_t>(byContext.rbegin()->first) + 1, -1);
  for (const auto& [context, t] : byContext) {
    index[static_cast<size_t>(context)] = static_cast<int>(topics.size());
    topics.push_back(t);
  }
  std::string error;
  auto bytes = encodeHelpFile(topics, index, HelpIntWidth::Bits32, &error);
  EXPECT_TRUE(bytes) << error;
  return bytes ? *bytes : std::vector<uint8_t>{};
}

inline std::optional<THelpFile> helpFile(const std::map<int, HelpTopic>& byContext) {
  std::string error;
  auto file = THelpFile::fromBytes(helpFileBytes(byContext), &error);
  EXPECT_TRUE(file) << error;
  return file;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace helpwin
