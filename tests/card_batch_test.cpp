// Batches of card pairs into the card list, the duplicate counter, the status line and
// the clear button.

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <set>

#include "controls/MainWindow.h"
#include "generator/card_batch.h"
#include "helpers/generator_page.h"

using namespace generator_test;
using platform::gbk;

namespace {

class CardBatchTest : public GeneratorPageTest {
 protected:
  static void press(const toolkit::ControlRef& button) {
    QTest::mouseClick(toolkit::widget(button), Qt::LeftButton);
  }
  static std::string status_line() { return platform::utf8_from_gbk(toolkit::text(kStatusLine)); }
  static std::string batch_status(int rows, int duplicates) {
    return "目前生成 " + std::to_string(rows) + " 张卡，重复 " + std::to_string(duplicates) + " 张卡，已经删除";
  }
  static std::set<std::string> card_numbers() {
    std::set<std::string> numbers;
    for (const auto& r : list_rows()) numbers.insert(r[0]);
    return numbers;
  }
  static bool all_digits(const std::string& s, size_t length) {
    return s.size() == length && s.find_first_not_of("0123456789") == std::string::npos;
  }
};

TEST_F(CardBatchTest, PageStartsAsDescribed) {
  struct Combo {
    const toolkit::ControlRef* box;
    const char* text;
    std::vector<std::string> items;
  };
  const Combo combos[] = {
      {&kNumberLength, "9", {"6", "8", "10", "12", "14", "16", "18", "20", "22", "24", "28", "30"}},
      {&kPasswordLength, "12", {"6", "8", "10", "12", "14", "18", "20", "22", "24", "26", "28", "30"}},
      {&kBatchSize, "50", {"10", "15", "20", "25", "30", "35", "50", "100", "自定义"}},
  };
  for (const Combo& c : combos) {
    EXPECT_EQ(platform::utf8_from_gbk(toolkit::text(*c.box)), c.text);
    auto* box = qobject_cast<QComboBox*>(toolkit::widget(*c.box));
    ASSERT_TRUE(box);
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    EXPECT_EQ(items, c.items) << c.text;
  }
  EXPECT_EQ(toolkit::check_state(kWithLetters), 1);
  EXPECT_EQ(toolkit::check_state(kSaveToFolder), 0);
  EXPECT_EQ(toolkit::check_state(kExportXls), 0);
  EXPECT_EQ(toolkit::text(kStatusLine), "");
  // 导出XLS has no partner: once chosen, clicking it again leaves it chosen.
  toolkit::set_current_page(controls::MainWindow::选择夹1, 1);
  for (int click = 0; click < 2; ++click) {
    QTest::mouseClick(toolkit::widget(kExportXls), Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
    EXPECT_EQ(toolkit::check_state(kExportXls), 1) << click;
  }
}

// Typed as a user types them, into focused boxes whose items begin with the same
// digits ("30", "50"): the batch follows the typed texts, not the items.
TEST_F(CardBatchTest, TypedSingleDigitsAreUsedAsTyped) {
  toolkit::set_current_page(controls::MainWindow::选择夹1, 1);
  QWidget* top = toolkit::widget(controls::MainWindow::window);
  top->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  for (auto [box, typed] : {std::pair{&kNumberLength, "3"}, {&kPasswordLength, "4"}, {&kBatchSize, "5"}}) {
    auto* combo = qobject_cast<QComboBox*>(toolkit::widget(*box));
    combo->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(combo->hasFocus());
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo, typed);
    EXPECT_EQ(toolkit::text(*box), typed);
  }
  toolkit::set_check_state(kWithLetters, 0);
  press(controls::MainWindow::批量生成);
  const Rows rows = list_rows();
  ASSERT_EQ(static_cast<int>(rows.size()) + duplicate_counter, 5);
  for (const auto& r : rows) {
    EXPECT_TRUE(all_digits(r[0], 3)) << r[0];
    EXPECT_TRUE(all_digits(r[1], 4)) << r[1];
  }
}

TEST_F(CardBatchTest, StartTextsMakeAHexBatchOfFifty) {
  press(controls::MainWindow::批量生成);
  const Rows rows = list_rows();
  ASSERT_GE(rows.size(), 45u);  // a few of 6,760 numbers may repeat
  EXPECT_EQ(static_cast<int>(rows.size()) + duplicate_counter, 50);
  for (const auto& r : rows) {
    EXPECT_EQ(r[0].size(), 9u);
    EXPECT_EQ(r[1].size(), 12u);
    EXPECT_EQ(r[0].find_first_not_of("0123456789ABCDEF"), std::string::npos) << r[0];
  }
  EXPECT_EQ(card_numbers().size(), rows.size());
  EXPECT_EQ(status_line(), batch_status(static_cast<int>(rows.size()), duplicate_counter));
  // The globals hold the pair built last.
  EXPECT_EQ(current_card_number.size(), 9u);
  EXPECT_EQ(current_card_password.size(), 12u);
}

// A digits-only pass retries until its number is new, so the batch adds exactly its
// size in rows; with only 100 two-digit numbers the retries are many.
TEST_F(CardBatchTest, DigitBatchAddsExactlyItsSizeAndCountsRetries) {
  set_page("2", "1", "50", false);
  press(controls::MainWindow::批量生成);
  Rows rows = list_rows();
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(card_numbers().size(), 50u);
  std::set<std::string> passwords;
  for (const auto& r : rows) {
    EXPECT_TRUE(all_digits(r[0], 2)) << r[0];
    EXPECT_TRUE(all_digits(r[1], 1)) << r[1];
    passwords.insert(r[1]);
  }
  EXPECT_LT(passwords.size(), 50u);  // passwords are not kept unique
  EXPECT_GT(duplicate_counter, 0);
  EXPECT_EQ(status_line(), batch_status(50, duplicate_counter));
  EXPECT_EQ(platform::utf8_from_gbk(current_card_number), rows.back()[0]);
  EXPECT_EQ(platform::utf8_from_gbk(current_card_password), rows.back()[1]);

  // The status line counts the whole list, earlier batches included.
  const int before = duplicate_counter;
  set_page("9", "12", "10", false);
  press(controls::MainWindow::批量生成);
  EXPECT_EQ(toolkit::row_count(kCardList), 60);
  EXPECT_GE(duplicate_counter, before);
  EXPECT_EQ(status_line(), batch_status(60, duplicate_counter));
}

TEST_F(CardBatchTest, HexBatchesDropListedNumbersAndCountThem) {
  // One hexadecimal character: at most 16 numbers, so most of 100 passes repeat one.
  set_page("1", "12", "100", true);
  press(controls::MainWindow::批量生成);
  const int first_rows = toolkit::row_count(kCardList);
  ASSERT_LE(first_rows, 16);
  EXPECT_EQ(duplicate_counter, 100 - first_rows);
  press(controls::MainWindow::批量生成);
  const int added = toolkit::row_count(kCardList) - first_rows;
  EXPECT_EQ(duplicate_counter, 200 - first_rows - added);
  EXPECT_EQ(card_numbers().size(), static_cast<size_t>(first_rows + added));
  EXPECT_EQ(status_line(), batch_status(first_rows + added, duplicate_counter));
}

TEST_F(CardBatchTest, BatchSizeWithoutANumberMakesNoPass) {
  set_page("9", "12", "3", false);
  press(controls::MainWindow::批量生成);
  for (const char* size : {"自定义", "", "0", "-5", "abc", "99999999999"}) {
    toolkit::set_text(kBatchSize, gbk(size));
    press(controls::MainWindow::批量生成);
    EXPECT_EQ(toolkit::row_count(kCardList), 3) << size;
    EXPECT_EQ(status_line(), batch_status(3, duplicate_counter)) << size;
  }
}

// Once every card number of the length is listed, no retry can succeed: the batch
// ends there, with the status line written. Until then no pass is cut short.
TEST_F(CardBatchTest, ExhaustedDigitSpaceEndsTheBatch) {
  struct Case {
    const char* name;
    const char* length;
    const char* batch;
    int rows;
  };
  const Case cases[] = {
      {"one digit, more passes than numbers", "1", "100", 10},
      {"one digit, exactly the space", "1", "10", 10},
      {"two digits, exactly the space", "2", "100", 100},
      {"empty numbers", "0", "5", 1},
      {"length without a number", "abc", "5", 1},
      {"negative length", "-3", "5", 1},
  };
  for (const Case& c : cases) {
    toolkit::set_check_state(kWithLetters, 1);
    press(controls::MainWindow::清空列表);
    set_page(c.length, "6", c.batch, false);
    press(controls::MainWindow::批量生成);
    EXPECT_EQ(toolkit::row_count(kCardList), c.rows) << c.name;
    EXPECT_EQ(card_numbers().size(), static_cast<size_t>(c.rows)) << c.name;
    EXPECT_EQ(status_line(), batch_status(c.rows, duplicate_counter)) << c.name;
    // A second batch on a full list ends at its first duplicate.
    const int before = duplicate_counter;
    press(controls::MainWindow::批量生成);
    EXPECT_EQ(toolkit::row_count(kCardList), c.rows) << c.name;
    EXPECT_EQ(duplicate_counter, before + 1) << c.name;
    EXPECT_EQ(status_line(), batch_status(c.rows, duplicate_counter)) << c.name;
  }
}

// Listed numbers of other lengths or with letters leave the one-digit space open; a
// listed hexadecimal number made of digits fills it like a digits-only one.
TEST_F(CardBatchTest, ExhaustionCountsOnlyDigitNumbersOfTheLength) {
  fill_list({{"7", "p"}, {"A", "p"}, {"F", "p"}, {"12", "p"}, {"", "p"}, {"3", "p"}});
  set_page("1", "6", "100", false);
  press(controls::MainWindow::批量生成);
  EXPECT_EQ(toolkit::row_count(kCardList), 6 + 8);
  std::set<std::string> one_digit;
  for (const auto& n : card_numbers())
    if (all_digits(n, 1)) one_digit.insert(n);
  EXPECT_EQ(one_digit.size(), 10u);
}

TEST_F(CardBatchTest, SuccessiveBatchesDoNotRepeatOneSequence) {
  set_page("27", "27", "5", false);
  press(controls::MainWindow::批量生成);
  const Rows first = list_rows();
  press(controls::MainWindow::清空列表);
  press(controls::MainWindow::批量生成);
  EXPECT_NE(list_rows(), first);
}

TEST_F(CardBatchTest, ClearEmptiesListAndOutputBoxAndResetsTheCounter) {
  set_page("1", "6", "20", false);
  press(controls::MainWindow::批量生成);
  toolkit::set_text(kOutputBox, gbk("写过的\r\n文字"));
  const platform::Text number = current_card_number, password = current_card_password;
  ASSERT_GT(duplicate_counter, 0);
  press(controls::MainWindow::清空列表);
  EXPECT_EQ(toolkit::row_count(kCardList), 0);
  EXPECT_EQ(duplicate_counter, 0);
  EXPECT_EQ(status_line(), "目前生成 0 张卡，重复 0 张卡");
  EXPECT_EQ(toolkit::text(kOutputBox), "");
  EXPECT_EQ(current_card_number, number);
  EXPECT_EQ(current_card_password, password);
}

TEST_F(CardBatchTest, AddUniquePairComparesWholeNumbers) {
  fill_list({{"123", "x"}});
  struct Step {
    const char* number;
    bool listed;
  };
  const Step steps[] = {{"123", true}, {"12", false}, {"1234", false}, {"12", true}, {"", false}, {"", true}};
  for (const Step& s : steps) EXPECT_EQ(add_unique_pair(gbk(s.number), gbk("pw")), s.listed) << s.number;
  EXPECT_EQ(list_rows(), (Rows{{"123", "x"}, {"12", "pw"}, {"1234", "pw"}, {"", "pw"}}));
}

}  // namespace
