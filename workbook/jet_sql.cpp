/*
 * Turns the text of one SQL statement into a DropTable, CreateTable, InsertRow or
 * ExportToWorkbook. The first keyword picks a parser, which then moves a shared Cursor from left
 * to right, one step after another. A step returns false on a mismatch and leaves a reason in the
 * cursor, so parsers chain steps with || and stop at the first failure, and parse_statement reads
 * that reason once at the end. The workbook export is the exception: its path has no escaping, so
 * the text after it is parsed by a fresh cursor for one candidate end after another.
 */
#include "workbook/jet_sql.h"

#include "platform/text.h"

namespace workbook::jet_sql {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Bytes from 0x80 up count as name characters, so a name in UTF-8 needs no brackets.
bool is_name_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u >= 0x80;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && platform::equal_ignoring_ascii_case(s.substr(0, prefix.size()), prefix);
}

// Holds a view, so the text must outlive the cursor.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}

  size_t pos() const { return pos_; }
  std::string_view rest() const { return s_.substr(pos_); }
  const std::string& error() const { return error_; }

  // Keeps the first reason and ignores later ones, with the byte offset counted from the start of
  // this cursor's own text. Returns false so that a step can return the call itself.
  bool fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at offset " + std::to_string(pos_);
    return false;
  }

  void skip_blanks() {
    while (pos_ < s_.size() && is_blank(s_[pos_])) ++pos_;
  }

  bool end() {
    // Trailing blanks are fine, but a closing semicolon is unexpected text.
    skip_blanks();
    return pos_ == s_.size() || fail("unexpected text");
  }

  // A keyword ends where a name could not go on, so "droptable" is no "drop".
  bool keyword(std::string_view word) {
    skip_blanks();
    std::string_view r = rest();
    if (!starts_with_nocase(r, word) || (r.size() > word.size() && is_name_char(r[word.size()])))
      return fail("expected \"" + std::string(word) + "\"");
    pos_ += word.size();
    return true;
  }

  // Unlike keyword, a mismatch records no error, which would otherwise stick and hide the real
  // one.
  bool peek_keyword(std::string_view word) {
    skip_blanks();
    std::string_view r = rest();
    return starts_with_nocase(r, word) && !(r.size() > word.size() && is_name_char(r[word.size()]));
  }

  bool symbol(char c) {
    skip_blanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return fail(std::string("expected '") + c + "'");
  }

  bool peek_symbol(char c) {
    skip_blanks();
    return pos_ < s_.size() && s_[pos_] == c;
  }

  // Literal text, letter case aside, with no blanks skipped before it.
  bool literal(std::string_view text) {
    if (!starts_with_nocase(rest(), text)) return fail("expected \"" + std::string(text) + "\"");
    pos_ += text.size();
    return true;
  }

  bool name(std::string& out) {
    skip_blanks();
    out.clear();
    if (pos_ < s_.size() && s_[pos_] == '[') return enclosed(']', out, "unterminated name");
    size_t start = pos_;
    while (pos_ < s_.size() && is_name_char(s_[pos_])) ++pos_;
    if (pos_ == start) return fail("expected a name");
    out.assign(s_.substr(start, pos_ - start));
    return true;
  }

  bool value(std::string& out) {
    skip_blanks();
    out.clear();
    if (pos_ >= s_.size() || s_[pos_] != '\'') return fail("expected a quoted value");
    return enclosed('\'', out, "unterminated value");
  }

 private:
  // From the opening character to the closing one; a doubled closing character stands
  // for itself.
  bool enclosed(char close, std::string& out, const char* unterminated) {
    // 'it''s' gives it's: the first find stops at offset 3, sees the same character at 4, appends
    // one quote and goes on from 5 to the closing quote at 6.
    size_t start = pos_;
    ++pos_;
    for (;;) {
      size_t next = s_.find(close, pos_);
      if (next == std::string_view::npos) {
        pos_ = start;
        return fail(unterminated);
      }
      out.append(s_.substr(pos_, next - pos_));
      if (next + 1 < s_.size() && s_[next + 1] == close) {
        out.push_back(close);
        pos_ = next + 2;
        continue;
      }
      pos_ = next + 1;
      return true;
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::string error_;
};

std::optional<Statement> parse_drop(Cursor& c) {
  DropTable d;
  if (!c.keyword("table") || !c.name(d.table) || !c.end()) return std::nullopt;
  return d;
}

std::optional<Statement> parse_create(Cursor& c) {
  CreateTable t;
  if (!c.keyword("table") || !c.name(t.table) || !c.symbol('(')) return std::nullopt;
  // An empty pair of parentheses is accepted and leaves no columns; parse_insert wants at least
  // one.
  if (!c.peek_symbol(')')) {
    do {
      std::string column;
      if (!c.name(column) || !c.keyword("text")) return std::nullopt;
      t.columns.push_back(std::move(column));
    } while (c.peek_symbol(',') && c.symbol(','));
  }
  if (!c.symbol(')') || !c.end()) return std::nullopt;
  return t;
}

std::optional<Statement> parse_insert(Cursor& c) {
  InsertRow row;
  if (!c.keyword("into") || !c.name(row.table) || !c.symbol('(')) return std::nullopt;
  // The comma is peeked at first, because symbol(',') failing at the closing parenthesis would
  // store an error that masks a later one.
  do {
    std::string column;
    if (!c.name(column)) return std::nullopt;
    row.columns.push_back(std::move(column));
  } while (c.peek_symbol(',') && c.symbol(','));
  if (!c.symbol(')') || !c.keyword("values") || !c.symbol('(')) return std::nullopt;
  do {
    std::string value;
    if (!c.value(value)) return std::nullopt;
    row.values.push_back(std::move(value));
  } while (c.peek_symbol(',') && c.symbol(','));
  if (!c.symbol(')') || !c.end()) return std::nullopt;
  if (row.values.size() != row.columns.size()) {
    c.fail(std::to_string(row.columns.size()) + " columns but " + std::to_string(row.values.size()) + " values");
    return std::nullopt;
  }
  return row;
}

// What follows the workbook path: ".SHEET FROM NAME" up to the end.
bool parse_workbook_tail(std::string_view tail, ExportToWorkbook& w, std::string* error) {
  Cursor c(tail);
  bool ok = c.name(w.sheet) && c.keyword("from") && c.name(w.table) && c.end();
  if (!ok && error) *error = c.error();
  return ok;
}

std::optional<Statement> parse_select(Cursor& c) {
  if (!c.symbol('*') || !c.keyword("into") || !c.symbol('[') || !c.literal("Excel 8.0;Database="))
    return std::nullopt;
  // A path may hold "]." itself (file names may), a sheet name may not: the path runs
  // to the last "]." after which the rest of the statement still makes sense.
  std::string_view rest = c.rest();
  std::string tail_error = "expected \"].\" after the workbook path";
  // For x.xls].S FROM [a]].b] the last "]." leaves "b]", which fails, and the next one to the left
  // gives the path x.xls and the table a].b. After a candidate at 0 the search has to stop: end -
  // 1 would wrap round to npos and start again from the right.
  for (size_t end = rest.rfind("]."); end != std::string_view::npos;
       end = end == 0 ? std::string_view::npos : rest.rfind("].", end - 1)) {
    ExportToWorkbook w;
    std::string why;
    if (parse_workbook_tail(rest.substr(end + 2), w, &why)) {
      // Taken as it stands, with "]]" not reduced to "]". An empty path passes here and is refused
      // by export_to_workbook.
      w.path.assign(rest.substr(0, end));
      return w;
    }
    tail_error = why + " after the workbook path";  // the leftmost candidate's reason stays
  }
  c.fail(tail_error);
  return std::nullopt;
}

}  // namespace

std::optional<Statement> parse_statement(std::string_view sql, std::string* error) {
  Cursor c(sql);
  std::optional<Statement> result;
  if (c.peek_keyword("drop")) result = c.keyword("drop") ? parse_drop(c) : std::nullopt;
  else if (c.peek_keyword("create")) result = c.keyword("create") ? parse_create(c) : std::nullopt;
  else if (c.peek_keyword("insert")) result = c.keyword("insert") ? parse_insert(c) : std::nullopt;
  else if (c.peek_keyword("select")) result = c.keyword("select") ? parse_select(c) : std::nullopt;
  else c.fail("unknown statement");
  // On success *error is left as it was.
  if (!result && error) *error = c.error();
  return result;
}

}  // namespace workbook::jet_sql
