#include "toolkit/multi_line_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPalette>
#include <algorithm>
#include <cstring>

namespace toolkit {

namespace {

using Sci = QsciScintillaBase;

bool is_gbk_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// "\r\n" for every lone "\r" or "\n". Neither byte is ever the second half of a GBK or
// UTF-8 character, so the bytes can be looked at one by one.
void make_breaks_crlf(std::string& s) {
  const size_t n = s.size();
  size_t lone = 0;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '\r' && (i + 1 == n || s[i + 1] != '\n')) ++lone;
    else if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) ++lone;
  }
  if (lone == 0) return;
  std::string out;
  out.reserve(n + lone);
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < n && s[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  s = std::move(out);
}

// The end of the next piece of `gbk` from `pos` that is at most about `limit` bytes
// long and ends between two characters and never inside a "\r\n". A piece ends after a
// "\n" where it can: that byte is never part of a double-byte character.
size_t piece_end(std::string_view gbk, size_t pos, size_t limit) {
  size_t end = std::min(gbk.size(), pos + limit);
  if (end == gbk.size()) return end;
  if (const void* nl = ::memrchr(gbk.data() + pos, '\n', end - pos))
    return static_cast<size_t>(static_cast<const char*>(nl) - gbk.data()) + 1;
  size_t i = pos;
  while (i < end) {
    size_t step = is_gbk_lead(static_cast<unsigned char>(gbk[i])) ? 2 : 1;
    if (i + step > end) break;
    i += step;
  }
  if (i > pos + 1 && gbk[i - 1] == '\r' && i < gbk.size() && gbk[i] == '\n') --i;
  return i > pos ? i : std::min(gbk.size(), pos + 2);
}

// The UTF-8 size of a GBK text, at most a few bytes over: a double-byte character
// takes three bytes or fewer, and so does a single byte above ASCII.
size_t utf8_size_bound(std::string_view gbk) {
  size_t size = 0;
  for (size_t i = 0; i < gbk.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c < 0x80) {
      ++size;
    } else {
      size += 3;
      if (is_gbk_lead(c)) ++i;
    }
  }
  return size;
}

// Characters the box may be given by typing or pasting that GBK lacks, read back as a
// plain text edit reads them: the no-break blank as a blank, the Unicode line and
// paragraph separators (and the frame marks of a rich text) as line breaks.
const char* plain_stand_in(char32_t cp) {
  switch (cp) {
    case 0x00A0: return " ";
    case 0x2028:
    case 0x2029:
    case 0xFDD0:
    case 0xFDD1: return "\r\n";
    default: return nullptr;
  }
}

// QScintilla's accessible text counts the characters in front of the caret at every
// caret move, and in front of every change, by walking the text from its start: a
// keystroke at the end of a million rows then takes half a second. The box is
// described as a plain editable text instead.
QAccessibleInterface* plain_accessible(const QString&, QObject* object) {
  if (auto* box = qobject_cast<MultiLineBox*>(object)) return new QAccessibleWidget(box, QAccessible::EditableText);
  return nullptr;
}

}  // namespace

MultiLineBox::MultiLineBox(QWidget* parent) : QsciScintillaBase(parent) {
  // Asked before QScintilla's own, which the first box installed in its base.
  static const bool accessible_installed = (QAccessible::installFactory(plain_accessible), true);
  (void)accessible_installed;
  SendScintilla(Sci::SCI_SETCODEPAGE, long(Sci::SC_CP_UTF8));
  SendScintilla(Sci::SCI_SETLEXER, long(Sci::SCLEX_NULL));
  SendScintilla(Sci::SCI_SETEOLMODE, long(Sci::SC_EOL_CRLF));
  SendScintilla(Sci::SCI_SETPASTECONVERTENDINGS, 1L);
  // Nothing here listens for change notices, and QScintilla's handling of each one
  // counts the characters in front of the change (see above).
  SendScintilla(Sci::SCI_SETMODEVENTMASK, 0L);
  for (unsigned long m = 0; m <= 4; ++m) SendScintilla(Sci::SCI_SETMARGINWIDTHN, m, 0L);
  SendScintilla(Sci::SCI_SETMARGINLEFT, 0UL, 4L);
  SendScintilla(Sci::SCI_SETMARGINRIGHT, 0UL, 4L);
  // Lines stay unwrapped, as Scintilla has them (a wrapped line's height would have to
  // be worked out for every line of the text); the horizontal scroll bar shows once a
  // line shown is wider than the box. Setting the wrap mode would also reset the
  // scroll bar policies that the window's description sets.
  SendScintilla(Sci::SCI_SETSCROLLWIDTH, 1L);
  SendScintilla(Sci::SCI_SETSCROLLWIDTHTRACKING, 1L);
  // Commands of a programmer's editor that an edit box does not have and that would
  // change the text by surprise: cut, delete, copy-in-place or swap the line, duplicate,
  // change case, delete to the line's start or end.
  const long ctrl = long(Sci::SCMOD_CTRL) << 16;
  const long ctrl_shift = long(Sci::SCMOD_CTRL | Sci::SCMOD_SHIFT) << 16;
  for (long key : {'L' | ctrl, 'L' | ctrl_shift, 'T' | ctrl, 'T' | ctrl_shift, 'D' | ctrl, 'U' | ctrl,
                   'U' | ctrl_shift, long(Sci::SCK_BACK) | ctrl_shift, long(Sci::SCK_DELETE) | ctrl_shift})
    SendScintilla(Sci::SCI_CLEARCMDKEY, static_cast<unsigned long>(key));
  apply_font();
  apply_colours();
}

void MultiLineBox::changeEvent(QEvent* event) {
  QsciScintillaBase::changeEvent(event);
  if (event->type() == QEvent::FontChange) apply_font();
  if (event->type() == QEvent::PaletteChange) apply_colours();
}

bool MultiLineBox::focusNextPrevChild(bool next) { return QWidget::focusNextPrevChild(next); }

void MultiLineBox::apply_font() {
  const QFont f = font();
  qreal points = f.pointSizeF();
  if (points <= 0) points = f.pixelSize() * 72.0 / logicalDpiY();
  QByteArray family = f.family().toUtf8();
  SendScintilla(Sci::SCI_STYLESETFONT, static_cast<unsigned long>(Sci::STYLE_DEFAULT), family.constData());
  SendScintilla(Sci::SCI_STYLESETSIZEFRACTIONAL, static_cast<unsigned long>(Sci::STYLE_DEFAULT),
                long(points * int(Sci::SC_FONT_SIZE_MULTIPLIER) + 0.5));
  SendScintilla(Sci::SCI_STYLESETBOLD, static_cast<unsigned long>(Sci::STYLE_DEFAULT), long(f.bold()));
  SendScintilla(Sci::SCI_STYLECLEARALL);
  apply_colours();  // clearing the styles reset them to the default style's
}

void MultiLineBox::apply_colours() {
  const QPalette& p = palette();
  const auto style = static_cast<unsigned long>(Sci::STYLE_DEFAULT);
  SendScintilla(Sci::SCI_STYLESETFORE, style, p.color(QPalette::Text));
  SendScintilla(Sci::SCI_STYLESETBACK, style, p.color(QPalette::Base));
  SendScintilla(Sci::SCI_STYLESETFORE, 0UL, p.color(QPalette::Text));
  SendScintilla(Sci::SCI_STYLESETBACK, 0UL, p.color(QPalette::Base));
  SendScintilla(Sci::SCI_SETCARETFORE, p.color(QPalette::Text));
  SendScintilla(Sci::SCI_SETSELFORE, 1UL, p.color(QPalette::HighlightedText));
  SendScintilla(Sci::SCI_SETSELBACK, 1UL, p.color(QPalette::Highlight));
}

void MultiLineBox::set_text(const platform::Text& text) {
  SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0L);
  SendScintilla(Sci::SCI_CLEARALL);
  append_unrecorded(text);
  SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
  SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1L);
}

void MultiLineBox::append_text(const platform::Text& text) {
  // An undo record of a large append would hold a second copy of it; and once one
  // change escapes the record, the earlier ones no longer fit the text.
  SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0L);
  append_unrecorded(text);
  SendScintilla(Sci::SCI_EMPTYUNDOBUFFER);
  SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 1L);
}

// Converts and adds the text a megabyte at a time into a buffer sized once, so that
// neither a whole UTF-8 copy nor a chain of ever larger buffers is made.
void MultiLineBox::append_unrecorded(std::string_view gbk) {
  if (gbk.empty()) return;
  const long length = SendScintilla(Sci::SCI_GETLENGTH);
  SendScintilla(Sci::SCI_ALLOCATE, static_cast<unsigned long>(length + utf8_size_bound(gbk) + 1));
  constexpr size_t kPiece = size_t{1} << 20;
  for (size_t pos = 0; pos < gbk.size();) {
    const size_t end = piece_end(gbk, pos, kPiece);
    std::string utf8 = platform::utf8_from_gbk(gbk.substr(pos, end - pos));
    make_breaks_crlf(utf8);
    SendScintilla(Sci::SCI_APPENDTEXT, static_cast<unsigned long>(utf8.size()), utf8.data());
    pos = end;
  }
}

platform::Text MultiLineBox::text() const {
  const long length = SendScintilla(Sci::SCI_GETLENGTH);
  if (length <= 0) return {};
  // The document's own buffer, read in place.
  const char* utf8 = static_cast<const char*>(SendScintillaPtrResult(Sci::SCI_GETCHARACTERPOINTER));
  platform::Text out = platform::gbk_from_utf8(std::string_view(utf8, static_cast<size_t>(length)), plain_stand_in);
  make_breaks_crlf(out);
  return out;
}

}  // namespace toolkit
