// The list view element: its storage and column-0 index, its bounds, and what the
// attached view is told about the rows.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <cstdio>
#include <string>
#include <vector>

#include "controls/MainWindow.h"
#include "platform/text.h"
#include "test_support.h"
#include "toolkit/list_view.h"
#include "toolkit/list_view_widget.h"

namespace {

using platform::Text;
using toolkit::ListModel;
using toolkit::ListViewWidget;

std::vector<std::pair<Text, int>> card_columns() {
  return {{platform::gbk("卡号"), 175}, {platform::gbk("密码"), 175}};
}

// Appends one row per pair, the way the generator fills its list.
void add_rows(ListModel& m, const std::vector<std::pair<Text, Text>>& rows) {
  for (const auto& [number, password] : rows) {
    m.append_row();
    m.set_cell_text(m.row_count() - 1, 0, number);
    m.set_cell_text(m.row_count() - 1, 1, password);
  }
}

// Counts the rows the view has been told of, from the model's own signals, so that
// a test can check rowCount() never runs ahead of (or behind) what was announced.
struct AnnouncedRows {
  explicit AnnouncedRows(ListModel& m) {
    QObject::connect(&m, &ListModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) { count += last - first + 1; });
    QObject::connect(&m, &ListModel::modelReset, [this] { count = 0; });
    QObject::connect(&m, &ListModel::dataChanged,
                     [this](const QModelIndex& a, const QModelIndex&) { changed.push_back({a.row(), a.column()}); });
  }
  int count = 0;
  std::vector<std::pair<int, int>> changed;
};

TEST(ListView, ColumnsAndHeader) {
  ListViewWidget view(card_columns(), nullptr);
  ListModel& m = view.model();
  EXPECT_EQ(m.column_count(), 2);
  EXPECT_EQ(m.column_title(0), platform::gbk("卡号"));
  EXPECT_EQ(m.column_title(1), platform::gbk("密码"));
  EXPECT_EQ(m.column_title(2), "");
  EXPECT_EQ(m.column_title(-1), "");
  EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("密码"));
  EXPECT_EQ(view.header()->sectionSize(0), 175);
  EXPECT_EQ(view.header()->sectionSize(1), 175);
  EXPECT_EQ(m.row_count(), 0);
}

TEST(ListView, FindRowCases) {
  ListViewWidget view(card_columns(), nullptr);
  ListModel& m = view.model();
  add_rows(m, {{"123456", "AAA"}, {"ABCDEF", "BBB"}, {"123", "AAA"}, {"abcdef", "CCC"}, {"ABCDEF", "DDD"}});

  struct Case {
    const char* name;
    Text text;
    int32_t start;
    bool exact;
    int32_t column;
    int32_t expected;
  } cases[] = {
      {"exact first row", "123456", 0, true, 0, 0},
      {"exact, duplicate gives first", "ABCDEF", 0, true, 0, 1},
      {"exact, start past first duplicate", "ABCDEF", 2, true, 0, 4},
      {"exact, start on the row", "ABCDEF", 4, true, 0, 4},
      {"exact, single row before start", "123456", 1, true, 0, -1},
      {"exact is not a prefix match", "123", 0, true, 0, 2},
      {"exact keeps letter case", "abcdef", 0, true, 0, 3},
      {"exact missing", "999", 0, true, 0, -1},
      {"prefix match", "123", 0, false, 0, 0},
      {"prefix match from start", "123", 1, false, 0, 2},
      {"empty prefix matches any row", "", 3, false, 0, 3},
      {"second column", "AAA", 0, true, 1, 0},
      {"second column from start", "AAA", 1, true, 1, 2},
      {"second column missing", "ABCDEF", 0, true, 1, -1},
      {"negative start counts from 0", "123456", -1, true, 0, 0},
      {"start past the last row", "ABCDEF", 5, true, 0, -1},
      {"column outside", "AAA", 0, true, 2, -1},
      {"negative column", "AAA", 0, true, -1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m.find_row(c.text, c.start, c.exact, c.column), c.expected) << c.name;
}

// The index must follow every rewrite of column 0, including the duplicates that
// set_cell_text can create, and start afresh after delete_all_rows.
TEST(ListView, IndexFollowsColumnZeroRewrites) {
  ListViewWidget view(card_columns(), nullptr);
  ListModel& m = view.model();
  add_rows(m, {{"A", "1"}, {"B", "2"}, {"A", "3"}, {"A", "4"}});
  EXPECT_EQ(m.find_row("A", 0, true, 0), 0);

  m.set_cell_text(0, 0, "X");  // the first of three leaves: the next one takes over
  EXPECT_EQ(m.find_row("A", 0, true, 0), 2);
  EXPECT_EQ(m.find_row("X", 0, true, 0), 0);
  m.set_cell_text(1, 0, "A");  // a lower row joins
  EXPECT_EQ(m.find_row("A", 0, true, 0), 1);
  EXPECT_EQ(m.find_row("B", 0, true, 0), -1);
  m.set_cell_text(1, 0, "B");
  m.set_cell_text(2, 0, "Y");
  EXPECT_EQ(m.find_row("A", 0, true, 0), 3);
  m.set_cell_text(3, 0, "Z");
  EXPECT_EQ(m.find_row("A", 0, true, 0), -1);
  m.set_cell_text(3, 1, "A");  // other columns never enter the index
  EXPECT_EQ(m.find_row("A", 0, true, 0), -1);
  EXPECT_EQ(m.cell_text(3, 0), "Z");
  EXPECT_EQ(m.cell_text(3, 1), "A");

  // New rows are empty and findable as such until written.
  m.append_row();
  m.append_row();
  EXPECT_EQ(m.cell_text(5, 0), "");
  EXPECT_EQ(m.find_row("", 0, true, 0), 4);
  m.set_cell_text(4, 0, "B");
  EXPECT_EQ(m.find_row("", 0, true, 0), 5);
  EXPECT_EQ(m.find_row("B", 0, true, 0), 1);
  EXPECT_EQ(m.find_row("B", 2, true, 0), 4);

  m.delete_all_rows();
  EXPECT_EQ(m.row_count(), 0);
  for (const char* t : {"X", "B", "Z", ""}) EXPECT_EQ(m.find_row(t, 0, true, 0), -1) << t;
  add_rows(m, {{"Z", "1"}, {"X", "2"}});
  EXPECT_EQ(m.find_row("X", 0, true, 0), 1);
  EXPECT_EQ(m.find_row("B", 0, true, 0), -1);
}

// Many distinct texts written and rewritten exercise the index's growth and the
// removal of entries from its probe runs; a plain scan is the reference answer.
TEST(ListView, IndexAgreesWithScanAfterChurn) {
  ListViewWidget view(card_columns(), nullptr);
  ListModel& m = view.model();
  const int rows = 5000;
  for (int i = 0; i < rows; ++i) add_rows(m, {{std::to_string(i % 3000), "p"}});
  for (int i = 0; i < rows; i += 3) m.set_cell_text(i, 0, "n" + std::to_string(i / 7));
  auto scan = [&](const Text& t) {
    for (int r = 0; r < m.row_count(); ++r)
      if (m.cell_text(r, 0) == t) return r;
    return -1;
  };
  for (int i = 0; i < 3000; i += 1) {
    for (const Text& t : {std::to_string(i), "n" + std::to_string(i)}) {
      ASSERT_EQ(m.find_row(t, 0, true, 0), scan(t)) << t;
    }
  }
}

TEST(ListView, OutsideRowsAndColumnsChangeNothing) {
  ListViewWidget view(card_columns(), nullptr);
  ListModel& m = view.model();
  add_rows(m, {{"A", "1"}});
  for (auto [row, column] : {std::pair{-1, 0}, {1, 0}, {0, 2}, {0, -1}}) {
    m.set_cell_text(row, column, "Q");
    EXPECT_EQ(m.cell_text(row, column), "") << row << "," << column;
  }
  EXPECT_EQ(m.row_count(), 1);
  EXPECT_EQ(m.cell_text(0, 0), "A");
  EXPECT_EQ(m.cell_text(0, 1), "1");
  EXPECT_EQ(m.find_row("Q", 0, false, 0), -1);
  EXPECT_EQ(m.find_row("Q", 0, false, 1), -1);

  m.delete_all_rows();
  EXPECT_EQ(m.cell_text(0, 0), "");
  EXPECT_EQ(m.find_row("", 0, true, 0), -1);  // no rows, so not even an empty cell
}

TEST(ListView, ListWithoutColumnsStillCountsRows) {
  ListViewWidget view({}, nullptr);
  ListModel& m = view.model();
  m.append_row();
  m.set_cell_text(0, 0, "A");
  EXPECT_EQ(m.row_count(), 1);
  EXPECT_EQ(m.column_count(), 0);
  EXPECT_EQ(m.cell_text(0, 0), "");
  EXPECT_EQ(m.find_row("", 0, true, 0), -1);
}

TEST(ListView, ViewLearnsOfRowsOnceEventsRun) {
  ListViewWidget view(card_columns(), nullptr);
  view.resize(352, 250);
  view.show();
  ListModel& m = view.model();
  AnnouncedRows announced(m);

  add_rows(m, {{"111", "aaa"}, {"222", platform::gbk("密码")}});
  // The list's own operations see the rows at once; the view only what was announced.
  EXPECT_EQ(m.row_count(), 2);
  EXPECT_EQ(m.rowCount(), announced.count);
  EXPECT_TRUE(announced.changed.empty());  // writes into unannounced rows are not signalled

  QCoreApplication::processEvents();
  EXPECT_EQ(announced.count, 2);
  EXPECT_EQ(m.rowCount(), 2);
  const QModelIndex last = m.index(1, 1);
  EXPECT_EQ(m.data(last).toString(), QString::fromUtf8("密码"));
  view.scrollTo(last);
  EXPECT_TRUE(view.visualRect(last).isValid());

  // A write into an announced row is signalled for exactly that cell.
  m.set_cell_text(0, 1, "bbb");
  ASSERT_EQ(announced.changed.size(), 1u);
  EXPECT_EQ(announced.changed[0], (std::pair{0, 1}));
  EXPECT_EQ(m.data(m.index(0, 1)).toString(), QStringLiteral("bbb"));

  // Clearing with rows still waiting to be announced must not announce them later.
  add_rows(m, {{"333", "ccc"}});
  m.delete_all_rows();
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(announced.count, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(announced.count, 0);

  add_rows(m, {{"444", "ddd"}});
  QCoreApplication::processEvents();
  EXPECT_EQ(announced.count, 1);
  EXPECT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.data(m.index(0, 0)).toString(), QStringLiteral("444"));
}

Text card_number(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%09d", i);
  return buf;
}

TEST(ListView, MillionRows) {
  ListViewWidget view(card_columns(), nullptr);
  ListModel& m = view.model();
  const int rows = 1000000;
  for (int i = 0; i < rows; ++i) {
    ASSERT_EQ(m.find_row(card_number(i), 0, true, 0), -1);
    m.append_row();
    m.set_cell_text(i, 0, card_number(i));
    m.set_cell_text(i, 1, "P" + card_number(i) + "XY");
  }
  EXPECT_EQ(m.row_count(), rows);
  EXPECT_EQ(m.find_row(card_number(0), 0, true, 0), 0);
  EXPECT_EQ(m.find_row(card_number(rows / 2), 0, true, 0), rows / 2);
  EXPECT_EQ(m.find_row(card_number(rows - 1), 0, true, 0), rows - 1);
  EXPECT_EQ(m.find_row(card_number(rows), 0, true, 0), -1);
  EXPECT_EQ(m.cell_text(rows - 1, 0), card_number(rows - 1));
  EXPECT_EQ(m.cell_text(rows - 1, 1), "P" + card_number(rows - 1) + "XY");

  QCoreApplication::processEvents();
  EXPECT_EQ(m.rowCount(), rows);
  EXPECT_EQ(m.data(m.index(rows - 1, 0)).toString().toStdString(), card_number(rows - 1));

  m.delete_all_rows();
  EXPECT_EQ(m.row_count(), 0);
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(m.find_row(card_number(0), 0, true, 0), -1);
}

// The operations by window and control, on the generator's list as the main window
// builds it.
TEST(ListView, OperationsByWindowAndControl) {
  test_support::reset_toolkit();
  toolkit::load_window("MainWindow", toolkit::Load::Modeless);
  const toolkit::ControlRef list{controls::MainWindow::超级列表框1};
  EXPECT_EQ(toolkit::column_count(list), 2);
  EXPECT_EQ(toolkit::column_title(list, 0), platform::gbk("卡号"));
  EXPECT_EQ(toolkit::column_title(list, 1), platform::gbk("密码"));
  EXPECT_EQ(toolkit::row_count(list), 0);

  toolkit::append_row(list);
  toolkit::set_cell_text(list, toolkit::row_count(list) - 1, 0, "0123456789");
  toolkit::set_cell_text(list, toolkit::row_count(list) - 1, 1, "A1B2C3");
  EXPECT_EQ(toolkit::row_count(list), 1);
  EXPECT_EQ(toolkit::find_row(list, "0123456789", 0, true, 0), 0);
  EXPECT_EQ(toolkit::find_row(list, "A1B2C3", 0, true, 0), -1);
  EXPECT_EQ(toolkit::cell_text(list, 0, 1), "A1B2C3");
  toolkit::delete_all_rows(list);
  EXPECT_EQ(toolkit::row_count(list), 0);
  EXPECT_EQ(toolkit::find_row(list, "0123456789", 0, true, 0), -1);

  try {
    toolkit::row_count(controls::MainWindow::输出框);
    ADD_FAILURE() << "an edit box was taken for a list view";
  } catch (const toolkit::DescriptionError& e) {
    EXPECT_EQ(std::string(e.what()), "MainWindow: element 输出框 is not a list view");
  }
  EXPECT_THROW(toolkit::row_count(toolkit::ControlRef::named("LoginWindow", "超级列表框1")), toolkit::DescriptionError);
  test_support::reset_toolkit();
}

}  // namespace
