// The message boxes as the user meets them: real boxes, answered by a click on their
// buttons, whose texts come from Qt's Chinese translation whatever the locale.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "test_support.h"
#include "toolkit/toolkit.h"

namespace {

struct Shown {
  // As drawn, without the keyboard shortcut that the translation adds: "是(&Y)" is 是.
  QStringList buttons;
  bool answered = false;
};

// Once the box is up, reads its buttons and clicks the one whose text begins with
// `click`.
void answer_when_shown(Shown& shown, const QString& click) {
  QTimer::singleShot(0, [&shown, click] {
    test_support::wait_until([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* b : box->buttons()) {
      QString text = b->text().remove(QRegularExpression(QStringLiteral("\\(&[A-Z]\\)$"))).remove(QChar('&'));
      shown.buttons << text;
      if (text.startsWith(click) && !chosen) chosen = b;
    }
    shown.answered = chosen != nullptr;
    // A box without the awaited button is still closed, so that the test goes on.
    if (!chosen) chosen = box->buttons().value(0);
    if (chosen) QTimer::singleShot(0, chosen, [chosen] { QTest::mouseClick(chosen, Qt::LeftButton); });
  });
}

TEST(MessageBoxTest, ButtonsSpeakChineseAndGiveTheirAnswers) {
  struct Case {
    const char* name;
    int style;
    QStringList buttons;
    const char* click;
    int answer;
  };
  const Case cases[] = {
      {"question, yes", toolkit::kYesNoQuestionBox, {"是", "否"}, "是", toolkit::kAnswerYes},
      {"question, no", toolkit::kYesNoQuestionBox, {"是", "否"}, "否", toolkit::kAnswerNo},
      {"plain", 0, {"确定"}, "确定", toolkit::kAnswerOk},
  };
  for (const Case& c : cases) {
    Shown shown;
    answer_when_shown(shown, c.click);
    int answer = toolkit::message_box(platform::gbk("您是否已经清空了呢？"), platform::gbk("提示"), c.style);
    ASSERT_TRUE(shown.answered) << c.name << ": buttons " << shown.buttons.join(", ").toStdString();
    QStringList sorted = shown.buttons;
    sorted.sort();
    QStringList expected = c.buttons;
    expected.sort();
    EXPECT_EQ(sorted, expected) << c.name << ": " << shown.buttons.join(", ").toStdString();
    EXPECT_EQ(answer, c.answer) << c.name;
  }
}

}  // namespace
