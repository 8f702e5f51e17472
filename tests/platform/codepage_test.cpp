/*
 * Checks the conversion between code-page bytes and Unicode both ways: chosen characters against a
 * fixed table, then each byte from 1 to 255, then whole strings. The table pins the mapping
 * itself, since two functions wrong in matching ways would still pass a round trip.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

using namespace platform;

namespace {

TEST(CodePage, HungarianLettersAndBoxCharacters) {
  struct Case {
    unsigned char byte;
    char32_t unicode;
  };
  const Case cases[] = {
      {0x8F, U'Á'}, {0x93, U'ő'}, {0x96, U'ű'}, {0x82, U'é'}, {0x90, U'É'}, {0xA0, U'á'}, {0xA1, U'í'},
      {0xA2, U'ó'}, {0xA3, U'ú'}, {0x94, U'ö'}, {0x99, U'Ö'}, {0x81, U'ü'}, {0x9A, U'Ü'}, {0xC9, U'╔'},
      {0xBB, U'╗'}, {0xC8, U'╚'}, {0xBC, U'╝'}, {0xCD, U'═'}, {0xBA, U'║'}, {0xDA, U'┌'}, {0xBF, U'┐'},
      {0xC0, U'└'}, {0xD9, U'┘'}, {0xC4, U'─'}, {0xB3, U'│'}, {0xB0, U'░'}, {0xB1, U'▒'}, {0xDB, U'█'},
      {0xDC, U'▄'}, {0xDF, U'▀'}, {0x10, U'►'}, {0x1F, U'▼'}, {'A', U'A'},  {0x00, U' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cpToUnicode(c.byte), c.unicode) << std::hex << int(c.byte);
    // Zero reads as a space, so the reverse lookup is not expected to give zero back.
    if (c.byte != 0) {
      EXPECT_EQ(unicodeToCp(c.unicode), c.byte) << std::hex << int(c.byte);
    }
  }
}

TEST(CodePage, EveryVisibleByteRoundTrips) {
  // An int counter can reach 256 and end the loop; an unsigned char would wrap to 0.
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(unicodeToCp(cpToUnicode(static_cast<unsigned char>(b))), b) << std::hex << b;
    std::string one(1, static_cast<char>(b));
    if (b != '\n' && b != 0x03 && b != '\t') {
      EXPECT_EQ(toCp(cpToUtf8(one)), one) << std::hex << b;
    }
  }
}

TEST(CodePage, TextConversion) {
  struct Case {
    const char* utf8;
    std::string cp;
  };
  // One question mark replaces a whole character, not each of its bytes: the three UTF-8 bytes of
  // € give a single one.
  const Case cases[] = {
      {"Kilépés", "Kil\x82p\x82s"},
      {"árvíztűrő tükörfúrógép", "\xa0rv\xa1zt\x96r\x93 t\x81k\x94rf\xa3r\xa2g\x82p"},
      {"╔═╗", "\xc9\xcd\xbb"},
      {"Ő and € are missing", "? and ? are missing"},
      {"\x03line\nbreak", "\x03line\nbreak"},
      {"bad \xff byte", "bad ? byte"},
      {"cut off \xc3", "cut off ?"},
  };
  for (const Case& c : cases) EXPECT_EQ(toCp(c.utf8), c.cp) << c.utf8;
  EXPECT_EQ(cpToUtf8(toCp("árvíztűrő tükörfúrógép")), "árvíztűrő tükörfúrógép");
  EXPECT_EQ(cpToUtf8("\x03Hiba\n"), "\x03Hiba\n");  // centring byte and line feed stay
}

}  // namespace
