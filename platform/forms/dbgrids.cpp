/*
 * The model caches each record's display texts and bookmark. Data-link notifications only set
 * flags and post a zero-delay Flush, which reloads the rows while the dataset browses and finds
 * the current row again by bookmark. View and model keep each other in step: a new current index
 * in the view calls GoToRow, which moves the dataset, and a changed current row in the model calls
 * OnCurrentRowChanged, which moves the view. The model reads its columns through a reference to
 * the grid's vector.
 */
#include "platform/forms/dbgrids.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

#include "platform/forms/application.h"
#include "platform/forms/forms_str.h"
#include "platform/forms/qtext.h"

namespace {
constexpr int kIndicatorWidth = 12;
const QString kIndicator = QString::fromUtf8("\xE2\x96\xB6");  // the current row's mark
}  // namespace

TDBGridModel::TDBGridModel(TApplication& application, std::vector<TDBGridColumn>& columns)
    : Application_(application), Columns_(columns) {}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Rows_.size());
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Columns_.size());
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || static_cast<size_t>(index.row()) >= Rows_.size()) return {};
  const TRow& row = Rows_[static_cast<size_t>(index.row())];
  return static_cast<size_t>(index.column()) < row.Texts.size() ? row.Texts[static_cast<size_t>(index.column())]
                                                                 : QVariant();
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Only the section of CurrentRow_ shows the mark; -1 marks none.
  if (orientation == Qt::Vertical) return section == CurrentRow_ ? kIndicator : QString();
  if (section < 0 || static_cast<size_t>(section) >= Columns_.size()) return {};
  const TDBGridColumn& column = Columns_[static_cast<size_t>(section)];
  if (!column.Title.empty()) return AnsiToQString(column.Title);
  TDataSet* dataSet = DataSet();
  TField* field = dataSet ? dataSet->FindField(column.FieldName) : nullptr;
  return AnsiToQString(field ? field->DisplayName() : column.FieldName);
}

void TDBGridModel::Schedule(bool reload) {
  // Notifications caused by Reload's own First/Next walk are ignored; otherwise each step would
  // post another reload.
  if (Reloading_) return;  // our own walk over the records
  if (reload) ReloadPending_ = true;
  SyncPending_ = true;
  // Several notifications before the loop returns each post a Flush, but the first clears the
  // flags, so the rest do nothing.
  QTimer::singleShot(0, this, [this] { Flush(); });
}

void TDBGridModel::Flush() {
  if (ReloadPending_) Reload();
  if (SyncPending_) FindCurrentRow();
  ReloadPending_ = SyncPending_ = false;
}

void TDBGridModel::Reload() {
  TDataSet* dataSet = DataSet();
  // During an edit the old rows stay; EditingChanged schedules the reload again when the edit
  // ends.
  if (dataSet && dataSet->Active() && dataSet->State() != dsBrowse) {
    ReloadPending_ = true;  // again after the edit ends (the dataset tells us)
    return;
  }
  ReloadPending_ = false;
  std::vector<TRow> rows;
  if (dataSet && dataSet->Active()) {
    Reloading_ = true;
    Application_.Guard([&] {
      TBookmark current = dataSet->GetBookmark();
      dataSet->DisableControls();
      try {
        // If the walk throws, Guard shows the error, and the rows read so far are still used
        // below.
        for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
          TRow row;
          row.Bookmark = dataSet->GetBookmark();
          for (const TDBGridColumn& column : Columns_) {
            TField* field = dataSet->FindField(column.FieldName);
            row.Texts.push_back(field ? AnsiToQString(field->DisplayText()) : QString());
          }
          rows.push_back(std::move(row));
        }
        if (!current.Empty() && dataSet->BookmarkValid(current)) dataSet->GotoBookmark(current);
      } catch (...) {
        dataSet->EnableControls();
        throw;
      }
      dataSet->EnableControls();
    });
  }
  // The view picks a current row of its own on a reset: that must not move the dataset.
  Reloading_ = true;
  beginResetModel();
  Rows_ = std::move(rows);
  CurrentRow_ = -1;
  // CurrentRow_ is -1 after the reset, so FindCurrentRow reports any found row anew.
  endResetModel();
  Reloading_ = false;
  FindCurrentRow();
}

void TDBGridModel::FindCurrentRow() {
  TDataSet* dataSet = DataSet();
  int32_t row = -1;
  if (dataSet && dataSet->Active() && !dataSet->IsEmpty()) {
    TBookmark current = dataSet->GetBookmark();
    // With duplicate bookmarks the last match wins, since the loop does not stop; an empty
    // bookmark matches nothing.
    for (size_t i = 0; i < Rows_.size() && !current.Empty(); ++i)
      if (Rows_[i].Bookmark == current) row = static_cast<int32_t>(i);
  }
  if (row == CurrentRow_) return;
  const int32_t old = CurrentRow_;
  CurrentRow_ = row;
  if (old >= 0) emit headerDataChanged(Qt::Vertical, old, old);
  if (row >= 0) emit headerDataChanged(Qt::Vertical, row, row);
  if (OnCurrentRowChanged) OnCurrentRowChanged(row);
}

void TDBGridModel::GoToRow(int32_t row) {
  TDataSet* dataSet = DataSet();
  // Ignored while reloading or during an edit, so the view's own choice on a reset or a click
  // mid-edit never moves the dataset.
  if (Reloading_ || row == CurrentRow_ || row < 0 || static_cast<size_t>(row) >= Rows_.size() || !dataSet ||
      !dataSet->Active() || dataSet->State() != dsBrowse)
    return;
  Application_.Guard([&] { dataSet->GotoBookmark(Rows_[static_cast<size_t>(row)].Bookmark); });
  // The row is found again from the dataset, which may not have moved if GotoBookmark failed.
  FindCurrentRow();
}

TDBGrid::TDBGrid(TApplication& application, QWidget* parent)
    : QTableView(parent), Application_(application), Model_(std::make_unique<TDBGridModel>(application, Columns_)) {
  setModel(Model_.get());
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  horizontalHeader()->setHighlightSections(false);
  // The last column takes the width that is left, so the columns fill the grid's width
  // whatever the font's widths are (no sideways scrolling for a few pixels).
  horizontalHeader()->setStretchLastSection(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setFixedWidth(kIndicatorWidth);
  verticalHeader()->setDefaultSectionSize(18);
  horizontalHeader()->setFixedHeight(18);
  connect(Model_.get(), &QAbstractItemModel::modelReset, this, [this] { ApplyColumns(); });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { Model_->GoToRow(current.row()); });
  Model_->OnCurrentRowChanged = [this](int32_t row) {
    // Setting the current index makes the view call GoToRow, which returns at once because the row
    // already matches.
    if (row < 0 || row == currentIndex().row()) return;
    QModelIndex index = Model_->index(row, std::max(0, currentIndex().column()));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
  };
}

TDBGrid::~TDBGrid() {
  // The data link is detached first, so no dataset notification reaches a grid being destroyed.
  Model_->SetDataSource(nullptr);
  setModel(nullptr);
}

void TDBGrid::SetDataSource(TDataSource* source) { Model_->SetDataSource(source); }

void TDBGrid::AddColumn(std::string fieldName, std::string title, int32_t width) {
  Columns_.push_back(TDBGridColumn{std::move(fieldName), std::move(title), width});
  Model_->Reload();
}

void TDBGrid::SetOptions(TDBGridOptions options) {
  Options_ = options;
  horizontalHeader()->setVisible(options & dgTitles);
  verticalHeader()->setVisible(options & dgIndicator);
  setShowGrid(options & (dgColLines | dgRowLines));
  setTabKeyNavigation(options & dgTabs);
  setSelectionBehavior((options & dgRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  // Double-click editing only with dgEditing and without dgRowSelect.
  setEditTriggers((options & dgEditing) && !(options & dgRowSelect) ? QAbstractItemView::DoubleClicked
                                                                    : QAbstractItemView::NoEditTriggers);
}

void TDBGrid::ApplyColumns() {
  const QFontMetrics metrics(font());
  TDataSet* dataSet = Model_->DataSet();
  for (size_t i = 0; i < Columns_.size(); ++i) {
    int width = Columns_[i].Width;
    if (width <= 0) {  // room for as many digits as the field shows, and the cell's margins
      TField* field = dataSet ? dataSet->FindField(Columns_[i].FieldName) : nullptr;
      // Example: a field with display width 6 gets the width of "000000" plus 8 pixels; an unknown
      // field gets room for 10.
      width = metrics.horizontalAdvance(QString(field ? field->DisplayWidth() : 10, '0')) + 8;
    }
    setColumnWidth(static_cast<int>(i), width);
  }
}

void TDBGrid::DeleteSelected() {
  TDataSet* dataSet = Model_->DataSet();
  if (!dataSet || !dataSet->Active() || dataSet->IsEmpty() || !dataSet->CanModify()) return;
  // Moves the dataset to the selected row first, so the record deleted is the one shown as
  // selected.
  Model_->GoToRow(currentIndex().row());
  if ((Options_ & dgConfirmDelete) && !Application_.Confirm(FormsStr::DeleteRecordQuestion)) return;
  Application_.Guard([&] { dataSet->Delete(); });
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
    DeleteSelected();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

QModelIndex TDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  if ((Options_ & dgRowSelect) && (action == MoveHome || action == MoveEnd) && model()->rowCount() > 0) {
    const int row = action == MoveHome ? 0 : model()->rowCount() - 1;
    return model()->index(row, std::max(0, currentIndex().column()));
  }
  return QTableView::moveCursor(action, modifiers);
}

void TDBGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!(Options_ & dgRowSelect) || !index.isValid()) return QTableView::scrollTo(index, hint);
  QTableView::scrollTo(model()->index(index.row(), 0), hint);
  // Scrolling to column 0 and resetting the bar keeps the start of the row in view.
  horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}
