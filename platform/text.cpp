#include "platform/text.h"

#include <iconv.h>

#include <QString>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace platform {

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// One conversion descriptor per direction and thread: opening one costs far more
// than converting a list cell, and a descriptor carries state, so threads must not
// share it.
class Converter {
 public:
  Converter(const char* to, const char* from) {
    cd_ = iconv_open(to, from);
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      // glibc spells code page 936 both ways; take whichever this system has.
      if (std::strcmp(to, "GBK") == 0) cd_ = iconv_open("CP936", from);
      else if (std::strcmp(from, "GBK") == 0) cd_ = iconv_open(to, "CP936");
    }
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error("iconv cannot convert between GBK and UTF-8");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts the whole input into an output first sized `expected` bytes (it grows
  // when that is short): a good guess keeps a text of many megabytes to one buffer.
  // When iconv stops on a byte sequence it cannot take, `on_bad` says how many input
  // bytes to drop and what to write in their place.
  template <typename OnBad>
  std::string convert(std::string_view in, size_t expected, OnBad on_bad) {
    std::string out;
    out.resize(expected + 16);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    size_t used = 0;
    while (src_left > 0) {
      char* dst = out.data() + used;
      size_t dst_left = out.size() - used;
      size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      used = out.size() - dst_left;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // EILSEQ or EINVAL (a sequence cut off at the end): replace and go on.
      std::string_view rest(src, src_left);
      std::string replacement;
      size_t drop = on_bad(rest, replacement);
      if (drop == 0 || drop > src_left) drop = src_left;
      src += drop;
      src_left -= drop;
      if (out.size() - used < replacement.size()) out.resize(used + replacement.size() + in.size() + 16);
      std::memcpy(out.data() + used, replacement.data(), replacement.size());
      used += replacement.size();
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

Converter& to_gbk() {
  thread_local Converter c("GBK", "UTF-8");
  return c;
}

Converter& from_gbk() {
  thread_local Converter c("UTF-8", "GBK");
  return c;
}

}  // namespace

Utf8Char decode_utf8(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return {0, 0};
  unsigned char c = b(0);
  size_t n;
  char32_t cp;
  if (c < 0x80) return {c, 1};
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
  else return {0, 0};
  if (s.size() < n) return {0, 0};
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return {0, 0};
  return {cp, n};
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

Text gbk_from_utf8(std::string_view utf8) { return gbk_from_utf8(utf8, nullptr); }

Text gbk_from_utf8(std::string_view utf8, const char* (*stand_in)(char32_t)) {
  if (is_ascii(utf8)) return Text(utf8);
  // No character is longer in GBK than in UTF-8.
  return to_gbk().convert(utf8, utf8.size(), [stand_in](std::string_view rest, std::string& replacement) {
    // A well-formed character that GBK lacks is one '?' unless the caller stands
    // something else in; a stray byte that is not UTF-8 at all is one '?' too, so
    // that nothing is silently dropped.
    replacement = "?";
    Utf8Char c = decode_utf8(rest);
    if (c.length == 0) return size_t{1};
    if (stand_in) {
      if (const char* s = stand_in(c.code_point)) replacement = s;
    }
    return c.length;
  });
}

std::string utf8_from_gbk(std::string_view gbk_text) {
  if (is_ascii(gbk_text)) return std::string(gbk_text);
  // A double-byte character takes at most three bytes in UTF-8.
  return from_gbk().convert(gbk_text, gbk_text.size() + gbk_text.size() / 2, [](std::string_view rest, std::string& replacement) {
    replacement = "\xEF\xBF\xBD";  // U+FFFD
    // A well-formed but unassigned pair is one character; otherwise drop only the
    // bad byte so that the ASCII after it survives.
    return gbk_char_width(rest, 0);
  });
}

QString qstring_from_text(std::string_view gbk_text) {
  std::string u = utf8_from_gbk(gbk_text);
  return QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
}

Text text_from_qstring(const QString& s) {
  QByteArray u = s.toUtf8();
  return gbk_from_utf8(std::string_view(u.constData(), static_cast<size_t>(u.size())));
}

Text text_from_bytes(std::string_view bytes) {
  size_t end = bytes.find('\0');
  return Text(bytes.substr(0, end));
}

int32_t text_to_int(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude in 64 bits and stop once it cannot fit any more.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) return 0;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

Text int_to_text(int32_t value) { return std::to_string(value); }

// A GBK second byte may be 0x40..0x7E, i.e. look like an ASCII letter; such pairs are
// stepped over whole so that changing case never turns one Chinese character into
// another.
namespace {
Text map_ascii(std::string_view text, char (*fn)(char)) {
  Text out(text);
  for (size_t i = 0; i < out.size();) {
    const size_t width = gbk_char_width(out, i);
    if (width == 1) out[i] = fn(out[i]);
    i += width;
  }
  return out;
}
}  // namespace

Text to_lower(std::string_view text) { return map_ascii(text, ascii_lower); }

Text to_upper(std::string_view text) { return map_ascii(text, ascii_upper); }

Text left_part(std::string_view text, int32_t count) {
  if (count <= 0) return Text();
  return Text(text.substr(0, static_cast<size_t>(count)));
}

int64_t find_text(std::string_view haystack, std::string_view needle) {
  size_t pos = haystack.find(needle);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

Text replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return Text(text);
  Text out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i).starts_with(from)) {
      out.append(to);
      i += from.size();
      continue;
    }
    // A match may begin only where a character begins: the second byte of a GBK
    // double-byte character can look like "\" or "]".
    size_t width = gbk_char_width(text, i);
    out.append(text.substr(i, width));
    i += width;
  }
  return out;
}

}  // namespace platform
