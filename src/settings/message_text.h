// Message-box texts in the program's code page.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace settings {

// The code-page text of a message box: every line (written as UTF-8) starts with the
// centring byte 0x03, and line feeds separate the lines.
std::string centredText(std::initializer_list<std::string_view> utf8Lines);
std::string centredText(std::span<const std::string_view> utf8Lines);

}  // namespace settings
