// The multi-line edit box: the text it gives back for what it was given or what was
// typed into it, at any size, and its undo history.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>

#include "platform/text.h"
#include "test_support.h"
#include "toolkit/multi_line_box.h"
#include "toolkit/toolkit.h"

using platform::gbk;
using platform::Text;
using toolkit::MultiLineBox;

namespace {

class MultiLineBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_.resize(400, 200);
    box_ = new MultiLineBox(&top_);
    box_->setGeometry(0, 0, 400, 200);
    top_.show();
    QCoreApplication::processEvents();
  }
  void type(const QString& s) {
    box_->setFocus();
    QTest::keyClicks(box_, s);
  }
  QWidget top_;
  MultiLineBox* box_ = nullptr;
};

// Every line break comes back as "\r\n", however it was given, and pieces given one
// after the other join as one text.
TEST_F(MultiLineBoxTest, GivesBackItsTextWithEveryLineBreakAsCrLf) {
  struct Case {
    const char* set;
    const char* append;
    const char* expected;
  };
  const Case cases[] = {
      {"", "", ""},
      {"第一行\r\n", " 卡号：1\r\n\r\n", "第一行\r\n 卡号：1\r\n\r\n"},
      {"a\nb", "", "a\r\nb"},
      {"a\rb\r", "", "a\r\nb\r\n"},
      {"a\r\r\nb\n\n", "", "a\r\n\r\nb\r\n\r\n"},
      // A lone "\r" at the end of one piece and a "\n" at the start of the next are
      // two line breaks, as they were given apart.
      {"a\r", "\nb", "a\r\n\r\nb"},
      {"x", "y\r\nz", "xy\r\nz"},
  };
  for (const Case& c : cases) {
    box_->set_text(gbk(c.set));
    box_->append_text(gbk(c.append));
    EXPECT_EQ(platform::utf8_from_gbk(box_->text()), c.expected) << c.set << "|" << c.append;
  }
  // Bytes that are not GBK come back as the toolkit's other text boxes give them.
  box_->set_text("a\x81\xFF" "b\x81");
  EXPECT_EQ(box_->text(), "a??b?");
}

// Texts of several megabytes go in and come out whole, with the double-byte
// characters that straddle the points where the box takes them in pieces.
TEST_F(MultiLineBoxTest, LargeTextsComeBackByteForByte) {
  // One line of about 3 MB of Chinese after an odd number of ASCII bytes, so that
  // a megabyte boundary falls inside a character; then card rows.
  Text one_line = "abc";
  const Text chinese = gbk("卡号密生成时间");
  while (one_line.size() < 3'000'000) one_line += chinese;
  Text rows;
  for (int r = 0; r < 100'000; ++r)
    rows += gbk(" 卡号：") + std::to_string(100000000 + r) + gbk("\r\n 卡密：") + std::to_string(r) + "\r\n\r\n";
  box_->set_text(one_line);
  box_->append_text("\r\n" + rows);
  const Text expected = one_line + "\r\n" + rows;
  const Text back = box_->text();
  ASSERT_EQ(back.size(), expected.size());
  EXPECT_TRUE(back == expected);
  EXPECT_EQ(box_->SendScintilla(MultiLineBox::SCI_GETLINECOUNT), 2 + 3 * 100'000);
  // It scrolls over every line.
  QCoreApplication::processEvents();
  EXPECT_GT(box_->verticalScrollBar()->maximum(), 3 * 100'000 - 20);

  box_->set_text("");
  EXPECT_EQ(box_->text(), "");
}

// What the user types or pastes is read back as a plain text edit reads it: Enter and
// a pasted "\n" are "\r\n", a no-break blank is a blank, a Unicode line or paragraph
// separator a line break, and a character GBK lacks '?'.
TEST_F(MultiLineBoxTest, TypedAndPastedTextReadsBackAsPlainText) {
  box_->set_text(gbk("旧"));
  box_->SendScintilla(MultiLineBox::SCI_DOCUMENTEND);
  type(QStringLiteral("ab"));
  QTest::keyClick(box_, Qt::Key_Return);
  QGuiApplication::clipboard()->setText(QStringLiteral("中") + QChar(0x00A0) + QStringLiteral("c") + QChar(0x2028) +
                                        QStringLiteral("d") + QChar(0x2029) + QChar(0xD55C) + QStringLiteral("\ne"));
  QTest::keyClick(box_, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(platform::utf8_from_gbk(box_->text()), "旧ab\r\n中 c\r\nd\r\n?\r\ne");
}

// The program's own additions are not in the undo history, and undoing never
// takes away more than the user typed.
TEST_F(MultiLineBoxTest, UndoTakesBackOnlyWhatWasTypedSinceTheProgramsLastChange) {
  box_->set_text("x");
  box_->SendScintilla(MultiLineBox::SCI_DOCUMENTEND);
  type(QStringLiteral("y"));
  box_->append_text("z");
  QTest::keyClick(box_, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box_->text(), "xyz");
  box_->SendScintilla(MultiLineBox::SCI_DOCUMENTEND);
  type(QStringLiteral("w"));
  QTest::keyClick(box_, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(box_->text(), "xyz");
}

// An editor's line commands (cut or duplicate the line, change case) do nothing here.
TEST_F(MultiLineBoxTest, EditorLineCommandsLeaveTheTextAlone) {
  box_->set_text("one\r\ntwo");
  box_->SendScintilla(MultiLineBox::SCI_DOCUMENTSTART);
  box_->setFocus();
  for (auto [key, mods] : {std::pair{Qt::Key_L, Qt::ControlModifier}, std::pair{Qt::Key_D, Qt::ControlModifier},
                           std::pair{Qt::Key_T, Qt::ControlModifier}, std::pair{Qt::Key_U, Qt::ControlModifier}})
    QTest::keyClick(box_, key, mods);
  EXPECT_EQ(box_->text(), "one\r\ntwo");
}

}  // namespace
