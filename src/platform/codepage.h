// The program's DOS code page: code page 437 with 0x8F = Á, 0x93 = ő, 0x96 = ű.
// Every text on the screen, in message boxes and in the tests is a string of code-page
// bytes, one byte one column. Source code writes texts as readable UTF-8 and converts
// them once with toCp().
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Unicode character shown for a code-page byte (0x00 shows as a blank).
char32_t cpToUnicode(unsigned char b);

// Code-page byte for a Unicode character, or -1 when the code page has none.
int unicodeToCp(char32_t u);

// UTF-8 text to code-page bytes; a character the code page lacks becomes '?'.
// Invalid UTF-8 bytes (overlong forms and surrogates included) are taken one by one as
// stand-ins ('?').
std::string toCp(std::string_view utf8);

// Code-page bytes to UTF-8 (for logs, tests and file names).
std::string cpToUtf8(std::string_view cp);

// Appends the UTF-8 form of one code point.
void appendUtf8(std::string& out, char32_t u);

}  // namespace platform
