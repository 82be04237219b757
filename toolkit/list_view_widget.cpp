/*
 * Holds a list's cells in one vector per column and shows them through a tree view set up as a
 * flat report. Changes reach the cells at once, while the view learns of new rows later:
 * append_row starts a timer whose timeout raises the published count to the real one. The list's
 * own operations work against rows_, the view's overrides against published_rows_, so the second
 * must not exceed the first. Column 0 also feeds a hash index that find_row asks first, so each
 * change to a column-0 cell has to go through that index.
 */
#include "toolkit/list_view_widget.h"

#include <QHeaderView>
#include <algorithm>

namespace toolkit {
namespace {

// The index keeps a reference to its column, so a list without columns needs a vector that does
// not end with the constructor call.
const std::vector<platform::Text>& no_cells() {
  static const std::vector<platform::Text> empty;
  return empty;
}

}  // namespace

ListModel::ListModel(std::vector<std::pair<platform::Text, int>> columns, QObject* parent)
    : QAbstractTableModel(parent),
      columns_(std::move(columns)),
      cells_(columns_.size()),
      first_column_index_(cells_.empty() ? no_cells() : cells_.front()) {
  // A zero-delay single shot: every row appended before control returns to the event
  // loop reaches the view in one insertion, however many there are.
  publish_timer_.setSingleShot(true);
  publish_timer_.setInterval(0);
  connect(&publish_timer_, &QTimer::timeout, this, &ListModel::publish_pending_rows);
}

int32_t ListModel::find_row(const platform::Text& text, int32_t start_row, bool exact, int32_t column) const {
  if (column < 0 || column >= column_count()) return -1;
  const int32_t start = std::max(start_row, 0);
  if (start >= rows_) return -1;
  const std::vector<platform::Text>& cells = cells_[static_cast<size_t>(column)];
  // With "a", "b", "a" in rows 0 to 2 and a start of 1, the index reports first row 0 and a count
  // of 2, so the walk below runs and returns 2. The index hashes whole texts, so a prefix search
  // has to walk.
  if (exact && column == 0) {
    const ListColumnIndex::Hit hit = first_column_index_.find(text);
    if (hit.first_row < 0) return -1;
    if (hit.first_row >= start) return hit.first_row;
    if (hit.row_count == 1) return -1;
    // The text is listed more than once, its first row lies before the start: walk.
  }
  for (int32_t r = start; r < rows_; ++r) {
    const platform::Text& cell = cells[static_cast<size_t>(r)];
    if (exact ? cell == text : cell.starts_with(text)) return r;
  }
  return -1;
}

void ListModel::append_row() {
  for (std::vector<platform::Text>& column : cells_) column.emplace_back();
  ++rows_;
  // The row is indexed under the empty text; set_cell_text takes that entry out again when it
  // writes another text.
  if (!cells_.empty()) first_column_index_.add(rows_ - 1);
  if (!publish_timer_.isActive()) publish_timer_.start();
}

platform::Text ListModel::cell_text(int32_t row, int32_t column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= column_count()) return {};
  return cells_[static_cast<size_t>(column)][static_cast<size_t>(row)];
}

void ListModel::set_cell_text(int32_t row, int32_t column, const platform::Text& text) {
  if (row < 0 || row >= rows_ || column < 0 || column >= column_count()) return;
  platform::Text& cell = cells_[static_cast<size_t>(column)][static_cast<size_t>(row)];
  if (cell == text) return;
  if (column == 0) {
    // The index looks the row up by the text its cell holds now, so the old text must still be in
    // place here and the new one before add().
    first_column_index_.remove(row);
    cell = text;
    first_column_index_.add(row);
  } else {
    cell = text;
  }
  // A row not yet announced needs no signal, as the view reads its text after the insertion.
  if (row < published_rows_) {
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
  }
}

void ListModel::delete_all_rows() {
  beginResetModel();
  // Rows still waiting to be announced go with the rest.
  publish_timer_.stop();
  for (std::vector<platform::Text>& column : cells_) {
    column.clear();
    column.shrink_to_fit();  // a cleared list of a million rows gives its memory back
  }
  first_column_index_.clear();
  rows_ = 0;
  published_rows_ = 0;
  endResetModel();
}

platform::Text ListModel::column_title(int32_t column) const {
  if (column < 0 || column >= column_count()) return {};
  return columns_[static_cast<size_t>(column)].first;
}

int ListModel::column_width(int32_t column) const {
  if (column < 0 || column >= column_count()) return 0;
  return columns_[static_cast<size_t>(column)].second;
}

void ListModel::publish_pending_rows() {
  if (published_rows_ >= rows_) return;
  // Qt takes the last row inclusively: with 3 rows published and 10 held, rows 3 to 9 are
  // announced. The published count has to change between the begin and end calls.
  beginInsertRows(QModelIndex(), published_rows_, rows_ - 1);
  published_rows_ = rows_;
  endInsertRows();
}

int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : published_rows_; }

int ListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : column_count(); }

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= published_rows_) return {};
  return platform::qstring_from_text(cell_text(index.row(), index.column()));
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= column_count()) return {};
  return platform::qstring_from_text(columns_[static_cast<size_t>(section)].first);
}

ListViewWidget::ListViewWidget(const std::vector<std::pair<platform::Text, int>>& columns, QWidget* parent)
    : QTreeView(parent), model_(new ListModel(columns, this)) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setModel(model_);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  for (int32_t c = 0; c < model_->column_count(); ++c) header()->resizeSection(c, model_->column_width(c));
}

}  // namespace toolkit
