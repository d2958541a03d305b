// TDBGrid: a grid that shows the records of a dataset through a data source, one row per
// record and one column per chosen field, with whole-row selection and no editing in place.
//
// The grid is a QTableView over a model (TDBGridModel) that is also a TDataLink of the data
// source. The model keeps the texts of every row and each row's bookmark; it reads them anew
// (walking the dataset with its controls disabled and coming back to the current record)
// after the dataset opened, closed, changed or posted, once the event loop is back, and only
// while the dataset is browsing. Choosing a row makes its record the dataset's current one;
// the dataset moving makes the grid select that record's row.
//
// Columns have the width given, or room for the field's display width in digits; the last one
// takes the width that is left in the grid.
//
// Keys: Ctrl+Delete deletes the selected record after asking "Delete record?" (with
// dgConfirmDelete), as long as the dataset can be modified. Errors go to the error display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QTableView>

#include "platform/data/dataset.h"
#include "platform/data/datasource.h"

class TApplication;

using TDBGridOptions = uint16_t;
inline constexpr TDBGridOptions dgEditing = 1, dgTitles = 2, dgIndicator = 4, dgColLines = 8, dgRowLines = 16,
                                dgTabs = 32, dgRowSelect = 64, dgConfirmDelete = 128, dgCancelOnExit = 256;

struct TDBGridColumn {
  std::string FieldName;
  std::string Title;  // empty: the field's display name
  int32_t Width = 0;  // pixels; 0: from the field's display width
};

class TDBGridModel : public QAbstractTableModel, public TDataLink {
 public:
  TDBGridModel(TApplication& application, std::vector<TDBGridColumn>& columns);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Reads every row again now (the grid does it by itself once the event loop runs).
  void Reload();
  // The row of the dataset's current record (-1: none).
  int32_t CurrentRow() const { return CurrentRow_; }
  // Makes the record of a row the dataset's current one.
  void GoToRow(int32_t row);
  // Runs the posted reload or selection at once (tests).
  void Flush();

  std::function<void(int32_t row)> OnCurrentRowChanged;

 protected:
  void ActiveChanged() override { Schedule(true); }
  void DataSetChanged() override { Schedule(true); }
  void DataSetScrolled(int32_t) override { Schedule(false); }
  void LayoutChanged() override { Schedule(true); }
  void RecordChanged(TField*) override { Schedule(true); }
  void EditingChanged() override { Schedule(true); }

 private:
  struct TRow {
    TBookmark Bookmark;
    std::vector<QString> Texts;
  };

  void Schedule(bool reload);
  void FindCurrentRow();

  TApplication& Application_;
  std::vector<TDBGridColumn>& Columns_;  // the grid's
  std::vector<TRow> Rows_;
  int32_t CurrentRow_ = -1;
  bool Reloading_ = false;
  bool ReloadPending_ = false;
  bool SyncPending_ = false;
};

class TDBGrid : public QTableView {
 public:
  TDBGrid(TApplication& application, QWidget* parent);
  ~TDBGrid() override;

  void SetDataSource(TDataSource* source);
  void AddColumn(std::string fieldName, std::string title, int32_t width = 0);
  void SetOptions(TDBGridOptions options);
  TDBGridOptions Options() const { return Options_; }
  TDBGridModel& Model() { return *Model_; }

  // Ctrl+Delete: asks, then deletes the selected record.
  void DeleteSelected();
  // With rows selected whole the grid never scrolls sideways to a cell: the first column
  // stays in view.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // With rows selected whole, Home and End go to the first and the last row.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

 private:
  void ApplyColumns();

  TApplication& Application_;
  std::vector<TDBGridColumn> Columns_;
  std::unique_ptr<TDBGridModel> Model_;
  TDBGridOptions Options_ = 0;
};
