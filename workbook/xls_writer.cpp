#include "workbook/xls_writer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "platform/text.h"
#include "workbook/compound_file.h"

namespace workbook {

namespace {

constexpr size_t kMaxRecordData = 8224;
constexpr uint16_t kCellXf = 15;
constexpr uint32_t kNoCell = 0xFFFFFFFF;
constexpr uint32_t kBlankCell = 0xFFFFFFFE;

// A text as BIFF8 stores it: UTF-16 code units, written one byte each ("compressed")
// when every unit is below 256.
struct BiffText {
  std::u16string units;
  bool compressed = true;
};

void append_utf16(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD, one byte at a time.
std::u16string utf16_from_utf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const platform::Utf8Char c = platform::decode_utf8(s);
    if (c.length == 0) {
      out.push_back(0xFFFD);
      s.remove_prefix(1);
      continue;
    }
    append_utf16(out, c.code_point);
    s.remove_prefix(c.length);
  }
  return out;
}

BiffText biff_text(std::string_view utf8) {
  BiffText t;
  t.units = utf16_from_utf8(utf8);
  for (char16_t u : t.units)
    if (u >= 0x100) {
      t.compressed = false;
      break;
    }
  return t;
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// The Workbook stream under construction, one record at a time.
class Biff {
 public:
  std::string out;

  void u8(uint8_t v) { out.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  void patch_u16(size_t at, uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
  }
  void patch_u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void chars(const BiffText& t, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
      if (t.compressed) u8(static_cast<uint8_t>(t.units[i]));
      else u16(t.units[i]);
    }
  }

  void begin(uint16_t id) {
    record_start_ = out.size();
    u16(id);
    u16(0);
  }
  void end() { patch_u16(record_start_ + 2, static_cast<uint16_t>(out.size() - record_start_ - 4)); }
  size_t room() const { return kMaxRecordData - (out.size() - record_start_ - 4); }
  size_t offset_in_record() const { return out.size() - record_start_; }

 private:
  size_t record_start_ = 0;
};

// Short string of the name fields: u8 character count, u8 flag, characters.
void short_string(Biff& b, const BiffText& t) {
  b.u8(static_cast<uint8_t>(t.units.size()));
  b.u8(t.compressed ? 0 : 1);
  b.chars(t, 0, t.units.size());
}

// BOF 0x0809: u16 BIFF8 version, u16 stream type, u16 build, u16 year, u32 history, u32 lowest version.
void write_bof(Biff& b, uint16_t stream_type) {
  b.begin(0x0809);
  b.u16(0x0600);
  b.u16(stream_type);
  b.u16(0x0DBB);
  b.u16(0x07CC);
  b.u32(0);
  b.u32(6);
  b.end();
}

// CODEPAGE 0x0042: u16 code page (1200, UTF-16).
void write_codepage(Biff& b) {
  b.begin(0x0042);
  b.u16(0x04B0);
  b.end();
}

// WINDOW1 0x003D: u16 left, top, width, height, options, active sheet, first tab, selected tabs, tab ratio.
void write_window1(Biff& b) {
  b.begin(0x003D);
  for (uint16_t v : {0x01E0, 0x005A, 0x3FCF, 0x2A4E, 0x0038, 0, 0, 1, 0x0258}) b.u16(v);
  b.end();
}

// FONT 0x0031: u16 height, options, colour, weight, escapement; u8 underline, family, charset, 0; name.
void write_font(Biff& b) {
  b.begin(0x0031);
  b.u16(200);
  b.u16(0);
  b.u16(0x7FFF);
  b.u16(400);
  b.u16(0);
  b.u8(0);
  b.u8(0);
  b.u8(0);
  b.u8(0);
  short_string(b, biff_text("Arial"));
  b.end();
}

// XF 0x00E0: u16 font, format, type and parent; u8 alignment, rotation, indent, used attributes;
// u32 borders, u32 borders and pattern, u16 pattern colours.
void write_xf(Biff& b, bool style_xf) {
  b.begin(0x00E0);
  b.u16(0);
  b.u16(0);
  b.u16(style_xf ? 0xFFF5 : 0x0001);
  b.u8(0x20);
  b.u8(0);
  b.u8(0);
  b.u8(style_xf ? 0xF4 : 0xF8);
  b.u32(0);
  b.u32(0);
  b.u16(0x20C0);
  b.end();
}

// STYLE 0x0293: u16 built-in style and XF 0, u8 style id (Normal), u8 outline level.
void write_style(Biff& b) {
  b.begin(0x0293);
  b.u16(0x8000);
  b.u8(0);
  b.u8(0xFF);
  b.end();
}

// BOUNDSHEET 0x0085: u32 offset of the sheet's BOF, u8 visibility, u8 sheet type, name.
// Returns where the offset goes, since it is known only once the globals are written.
size_t write_boundsheet(Biff& b, const BiffText& name) {
  b.begin(0x0085);
  size_t offset_field = b.out.size();
  b.u32(0);
  b.u8(0);
  b.u8(0);
  short_string(b, name);
  b.end();
  return offset_field;
}

struct SstBucket {
  uint32_t stream_offset;
  uint16_t record_offset;
};

size_t extsst_bucket_size(size_t unique) { return unique < 1024 ? 8 : 1 + unique / 128; }

// SST 0x00FC: u32 total references, u32 unique count, then per string u16 character count,
// u8 flag, characters; continued in CONTINUE 0x003C records. A string's header and its
// first character share a record; a string carried into a CONTINUE goes on behind a
// fresh flag byte, split only between UTF-16 code units outside surrogate pairs.
std::vector<SstBucket> write_sst(Biff& b, uint32_t references, const std::vector<BiffText>& strings) {
  std::vector<SstBucket> buckets;
  const size_t bucket_size = extsst_bucket_size(strings.size());
  b.begin(0x00FC);
  b.u32(references);
  b.u32(static_cast<uint32_t>(strings.size()));
  for (size_t s = 0; s < strings.size(); ++s) {
    const BiffText& t = strings[s];
    const size_t unit = t.compressed ? 1 : 2;
    const size_t n = t.units.size();
    const size_t first_char = (!t.compressed && n > 1 && is_high_surrogate(t.units[0])) ? 4 : unit;
    if (b.room() < 3 + first_char) {
      b.end();
      b.begin(0x003C);
    }
    if (s % bucket_size == 0)
      buckets.push_back({static_cast<uint32_t>(b.out.size()), static_cast<uint16_t>(b.offset_in_record())});
    b.u16(static_cast<uint16_t>(n));
    b.u8(t.compressed ? 0 : 1);
    size_t pos = 0;
    for (;;) {
      size_t fit = std::min(b.room() / unit, n - pos);
      if (fit < n - pos && fit > 0 && !t.compressed && is_high_surrogate(t.units[pos + fit - 1])) --fit;
      b.chars(t, pos, fit);
      pos += fit;
      if (pos == n) break;
      b.end();
      b.begin(0x003C);
      b.u8(t.compressed ? 0 : 1);
    }
  }
  b.end();
  return buckets;
}

// EXTSST 0x00FF: u16 strings per bucket, then per bucket u32 stream offset of its first
// string, u16 that string's offset inside its record (header included), u16 0.
void write_extsst(Biff& b, size_t unique, const std::vector<SstBucket>& buckets) {
  b.begin(0x00FF);
  b.u16(static_cast<uint16_t>(extsst_bucket_size(unique)));
  for (const SstBucket& k : buckets) {
    b.u32(k.stream_offset);
    b.u16(k.record_offset);
    b.u16(0);
  }
  b.end();
}

// EOF 0x000A: no data.
void write_eof(Biff& b) {
  b.begin(0x000A);
  b.end();
}

// WSBOOL 0x0081: u16 sheet options.
void write_wsbool(Biff& b) {
  b.begin(0x0081);
  b.u16(0x04C1);
  b.end();
}

// DIMENSIONS 0x0200: u32 first row, u32 last row + 1, u16 first column, u16 last column + 1, u16 0.
void write_dimensions(Biff& b, uint32_t row_end, uint16_t column_end) {
  b.begin(0x0200);
  b.u32(0);
  b.u32(row_end);
  b.u16(0);
  b.u16(column_end);
  b.u16(0);
  b.end();
}

// LABELSST 0x00FD: u16 row, u16 column, u16 XF, u32 SST index.
void write_labelsst(Biff& b, uint16_t row, uint16_t column, uint32_t sst_index) {
  b.begin(0x00FD);
  b.u16(row);
  b.u16(column);
  b.u16(kCellXf);
  b.u32(sst_index);
  b.end();
}

// BLANK 0x0201: u16 row, u16 column, u16 XF.
void write_blank(Biff& b, uint16_t row, uint16_t column) {
  b.begin(0x0201);
  b.u16(row);
  b.u16(column);
  b.u16(kCellXf);
  b.end();
}

// WINDOW2 0x023E: u16 options, top row, left column, grid colour, 0, 0, 0; u32 0.
void write_window2(Biff& b) {
  b.begin(0x023E);
  for (uint16_t v : {0x06B6, 0, 0, 0x0040, 0, 0, 0}) b.u16(v);
  b.u32(0);
  b.end();
}

}  // namespace

bool is_valid_sheet_name(const std::string& name_utf8, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  std::u16string units = utf16_from_utf8(name_utf8);
  if (units.empty()) return fail("the sheet name is empty");
  if (units.size() > 31) return fail("the sheet name is longer than 31 characters");
  for (char16_t u : units)
    if (u == 0 || u == 3 || u == ':' || u == '\\' || u == '*' || u == '?' || u == '/' || u == '[' || u == ']')
      return fail("the sheet name holds a character Excel refuses");
  if (units.front() == '\'' || units.back() == '\'') return fail("the sheet name starts or ends with a quote");
  return true;
}

std::optional<std::string> build_workbook(const std::string& sheet_name_utf8,
                                          const std::vector<std::string>& header_utf8,
                                          const std::vector<std::vector<std::string>>& rows_utf8,
                                          std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!is_valid_sheet_name(sheet_name_utf8, error)) return std::nullopt;
  if (rows_utf8.size() > kWorkbookMaxDataRows) return fail("more than 65535 data rows");
  size_t columns = header_utf8.size();
  for (const auto& row : rows_utf8) columns = std::max(columns, row.size());
  if (columns > kWorkbookMaxColumns) return fail("more than 256 columns");

  // Every distinct text once in the string table; each cell refers to it by index.
  const size_t sheet_rows = rows_utf8.size() + 1;
  std::vector<uint32_t> cells(sheet_rows * columns, kNoCell);
  std::unordered_map<std::string_view, uint32_t> index_of;
  std::vector<BiffText> strings;
  uint32_t references = 0;
  auto intern = [&](size_t row, const std::vector<std::string>& texts) -> bool {
    for (size_t c = 0; c < texts.size(); ++c) {
      const std::string& text = texts[c];
      uint32_t& cell = cells[row * columns + c];
      if (text.empty()) {
        cell = kBlankCell;
        continue;
      }
      auto [it, inserted] = index_of.try_emplace(text, static_cast<uint32_t>(strings.size()));
      if (inserted) {
        strings.push_back(biff_text(text));
        if (strings.back().units.size() > kWorkbookMaxTextUnits) return false;
      }
      cell = it->second;
      ++references;
    }
    return true;
  };
  if (!intern(0, header_utf8)) return fail("a column name is longer than 32767 characters");
  for (size_t r = 0; r < rows_utf8.size(); ++r)
    if (!intern(r + 1, rows_utf8[r])) return fail("a cell text is longer than 32767 characters");

  Biff b;
  b.out.reserve(64 * 1024 + strings.size() * 16 + cells.size() * 14);
  write_bof(b, 0x0005);
  write_codepage(b);
  write_window1(b);
  for (int i = 0; i < 5; ++i) write_font(b);
  for (int i = 0; i < 16; ++i) write_xf(b, i < 15);
  write_style(b);
  size_t sheet_offset_field = write_boundsheet(b, biff_text(sheet_name_utf8));
  std::vector<SstBucket> buckets = write_sst(b, references, strings);
  write_extsst(b, strings.size(), buckets);
  write_eof(b);
  if (b.out.size() > 0xFFFFFFFFu) return fail("the workbook is too large");
  b.patch_u32(sheet_offset_field, static_cast<uint32_t>(b.out.size()));

  write_bof(b, 0x0010);
  write_wsbool(b);
  write_dimensions(b, columns ? static_cast<uint32_t>(sheet_rows) : 0, static_cast<uint16_t>(columns));
  for (size_t r = 0; r < sheet_rows; ++r)
    for (size_t c = 0; c < columns; ++c) {
      uint32_t cell = cells[r * columns + c];
      if (cell == kBlankCell) write_blank(b, static_cast<uint16_t>(r), static_cast<uint16_t>(c));
      else if (cell != kNoCell) write_labelsst(b, static_cast<uint16_t>(r), static_cast<uint16_t>(c), cell);
    }
  write_window2(b);
  write_eof(b);

  return build_compound_file("Workbook", b.out, error);
}

}  // namespace workbook
