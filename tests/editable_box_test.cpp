// What the user types into an editable box is what the program reads: no completion
// from the box's items, no rewriting of letter case, whether or not the user ends
// with Return.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "controls/MainWindow.h"
#include "test_support.h"
#include "toolkit/description.h"
#include "toolkit/testing.h"

namespace {

class EditableBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::reset_toolkit(); }
  void TearDown() override { test_support::reset_toolkit(); }

  // Brings the box's window forward and gives the box the keyboard: Qt's completer
  // only acts on a box that has focus.
  static void focus(QWidget* box) {
    QWidget* top = box->window();
    top->show();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    box->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test_support::wait_until([box] { return box->hasFocus(); }));
  }

  static void type_over(QComboBox* box, const QString& typed, bool then_return) {
    box->lineEdit()->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    // Key by key, as a keyboard sends them; QTest's own typing knows no Chinese.
    for (QChar c : typed) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(box, &press);
      QApplication::sendEvent(box, &release);
    }
    if (then_return) QTest::keyClick(box, Qt::Key_Return);
  }
};

// Every combo box of every window, each with the texts most likely to be "helped":
// single digits that begin items ("1" of "10", "3" of "30", "5" of "50"), a text
// that is an item, one that is none, and the first character of "自定义".
TEST_F(EditableBoxTest, EveryComboBoxKeepsWhatWasTyped) {
  const QStringList typed = {"1", "2", "3", "5", "6", "9", "12", "26", "007", "自"};
  int boxes = 0;
  for (const std::string& window : toolkit::described_windows()) {
    for (const toolkit::ElementDescription& e : toolkit::window_description(window).elements) {
      if (e.kind != toolkit::ElementKind::ComboBox) continue;
      toolkit::load_window(window, toolkit::Load::Modeless);
      // A box on a tab page takes focus only while its page shows.
      const toolkit::ElementDescription* parent = toolkit::window_description(window).find(e.parent);
      if (parent && parent->kind == toolkit::ElementKind::TabControl)
        toolkit::set_current_page(toolkit::ControlRef::named(window, e.parent), e.page);
      auto* box = qobject_cast<QComboBox*>(toolkit::widget(toolkit::ControlRef::named(window, e.name)));
      ASSERT_TRUE(box) << e.name;
      ++boxes;
      focus(box);
      for (bool then_return : {false, true})
        for (const QString& text : typed) {
          type_over(box, text, then_return);
          EXPECT_EQ(toolkit::text(toolkit::ControlRef::named(window, e.name)), platform::text_from_qstring(text))
              << e.name << " typed \"" << text.toStdString() << "\"" << (then_return ? " and Return" : "");
        }
    }
  }
  EXPECT_GT(boxes, 0);
}

TEST_F(EditableBoxTest, LetterCaseIsKeptAgainstAnItemThatDiffersOnlyInCase) {
  toolkit::load_window("MainWindow", toolkit::Load::Modeless);
  toolkit::set_current_page(controls::MainWindow::选择夹1, 1);
  auto* box = qobject_cast<QComboBox*>(toolkit::widget(controls::MainWindow::生成数量));
  ASSERT_TRUE(box);
  box->addItem("ABC");
  focus(box);
  for (bool then_return : {false, true}) {
    type_over(box, "abc", then_return);
    EXPECT_EQ(toolkit::text(controls::MainWindow::生成数量), "abc") << then_return;
  }
}

}  // namespace
