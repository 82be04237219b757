#pragma once
// The multi-column list view element: a report view over a model that holds rows of
// GBK text cells. The list may grow to millions of rows inside one handler, so the
// model keeps its cells in plain per-column vectors, looks column-0 texts up through
// a hash index, and tells the view about new rows in one batch once control returns
// to the event loop instead of once per row.

#include <QAbstractTableModel>
#include <QTimer>
#include <QTreeView>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "toolkit/list_view_index.h"

namespace toolkit {

class ListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Columns as (GBK title, width in pixels), in display order.
  explicit ListModel(std::vector<std::pair<platform::Text, int>> columns, QObject* parent = nullptr);

  // ---- the list's own operations; they always see every row, told to the view or not
  // Rows and columns outside the list give -1 or the empty text, or change nothing.

  // First row from `start_row` (a negative start counts as 0) whose cell in `column`
  // equals the text (exact) or begins with it (not exact); -1 if none.
  int32_t find_row(const platform::Text& text, int32_t start_row, bool exact, int32_t column) const;
  void append_row();  // one row of empty cells at the end
  int32_t row_count() const { return rows_; }
  platform::Text cell_text(int32_t row, int32_t column) const;
  void set_cell_text(int32_t row, int32_t column, const platform::Text& text);
  void delete_all_rows();
  int32_t column_count() const { return static_cast<int32_t>(columns_.size()); }
  platform::Text column_title(int32_t column) const;
  int column_width(int32_t column) const;

  // ---- what the view sees: only rows already announced to it
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  void publish_pending_rows();

  std::vector<std::pair<platform::Text, int>> columns_;
  std::vector<std::vector<platform::Text>> cells_;  // cells_[column][row]
  int32_t rows_ = 0;
  int32_t published_rows_ = 0;  // the count the view has been told of
  ListColumnIndex first_column_index_;
  QTimer publish_timer_;
};

class ListViewWidget : public QTreeView {
  Q_OBJECT

 public:
  ListViewWidget(const std::vector<std::pair<platform::Text, int>>& columns, QWidget* parent);

  ListModel& model() { return *model_; }

 private:
  ListModel* model_;
};

}  // namespace toolkit
