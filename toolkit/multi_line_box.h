#pragma once
// The multi-line edit box. It has to hold a few million short lines (a large card list
// written out) and still scroll, take typing and give its text back at once, so it
// sits on Scintilla, which keeps the text in one buffer with an index of line starts
// and lays out only the lines in view. Qt's plain text edit keeps a block per line:
// about 170 bytes a line, and one large insertion of a million card rows took 8.5 s
// even with its undo record and line wrapping off.
//
// Line breaks are kept as "\r\n", as the program's texts carry them: a lone "\r" or
// "\n" given to the box, or typed or pasted into it, is one line break.

#include <Qsci/qsciscintillabase.h>

#include "platform/text.h"

namespace toolkit {

class MultiLineBox : public QsciScintillaBase {
  Q_OBJECT
 public:
  explicit MultiLineBox(QWidget* parent);

  // Program texts (GBK). Setting or appending by the program is not something the
  // user can undo: the undo history holds the user's own edits since then.
  void set_text(const platform::Text& text);
  void append_text(const platform::Text& text);
  platform::Text text() const;

 protected:
  void changeEvent(QEvent* event) override;
  // Tab walks on to the next tab stop instead of typing a tab character, so the
  // keyboard is never trapped in the box.
  bool focusNextPrevChild(bool next) override;

 private:
  void apply_font();
  void apply_colours();
  void append_unrecorded(std::string_view gbk);
};

}  // namespace toolkit
