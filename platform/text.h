#pragma once
// The program's text: every text is a byte string in the system code page (GBK,
// code page 936). Conversion to and from Unicode happens only at the edges: the
// toolkit's widgets, names on disk, SQLite and X11.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QString;

namespace platform {

using Text = std::string;  // GBK bytes, no terminator inside

// GBK's byte rules: a lead byte 0x81..0xFE and a second byte 0x40..0xFE other than
// 0x7F make one double-byte character; every other byte stands alone.
constexpr bool is_gbk_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
constexpr bool is_gbk_trail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }
// Bytes of the character that begins at `pos` (< text.size()): 2 for a lead and
// second byte, 1 for anything else, a stray lead byte included.
constexpr size_t gbk_char_width(std::string_view text, size_t pos) {
  return pos + 1 < text.size() && is_gbk_lead(static_cast<unsigned char>(text[pos])) &&
                 is_gbk_trail(static_cast<unsigned char>(text[pos + 1]))
             ? 2
             : 1;
}

// The character that begins `utf8` and its length in bytes; length 0 when the bytes
// there are no well-formed UTF-8 (a stray or cut-off byte, an overlong form, a
// surrogate, a code point above U+10FFFF).
struct Utf8Char {
  char32_t code_point;
  size_t length;
};
Utf8Char decode_utf8(std::string_view utf8);

// ASCII case folding of one byte; every byte outside 'A'..'Z' and 'a'..'z' stays.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// Byte-wise equality up to ASCII case, for names in UTF-8 or plain ASCII.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// GBK <-> UTF-8. Characters that GBK cannot hold become '?'; invalid GBK bytes
// become U+FFFD.
Text gbk_from_utf8(std::string_view utf8);
std::string utf8_from_gbk(std::string_view gbk);
// As gbk_from_utf8, but a well-formed character that GBK lacks becomes the text that
// `stand_in` gives for its code point, or '?' when it gives none (nullptr).
Text gbk_from_utf8(std::string_view utf8, const char* (*stand_in)(char32_t));

// Shorthand for the program's own literals, which the source holds in UTF-8.
inline Text gbk(std::string_view utf8) { return gbk_from_utf8(utf8); }

QString qstring_from_text(std::string_view gbk);
Text text_from_qstring(const QString& s);

// Bytes read from a file or a fixed-size record become text up to the first zero byte.
Text text_from_bytes(std::string_view bytes);

// Numeric texts: leading blanks are skipped, then an optional sign and decimal
// digits; the value stops at the first other character. A text without a number,
// or one whose number does not fit 32 bits, gives 0.
int32_t text_to_int(std::string_view text);
Text int_to_text(int32_t value);

// Case: only the ASCII letters change; every other byte, the halves of double-byte
// characters included, stays as it is.
Text to_lower(std::string_view text);
Text to_upper(std::string_view text);

Text left_part(std::string_view text, int32_t count);  // count <= 0 gives the empty text
// Position of `needle` in `haystack` from byte 0, or -1.
int64_t find_text(std::string_view haystack, std::string_view needle);
// Replaces every occurrence that begins a character (never one that starts on the
// second byte of a double-byte character).
Text replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace platform
