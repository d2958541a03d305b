// TDataSource and TDataLink: how controls (a grid, a detail dataset) follow a dataset.
//
// A data source refers to one dataset (not owned) and to the data links attached to it (not
// owned); the dataset sends every event (dbconsts of TDataEvent) to its data sources, which
// hand them to their links. A link sees the dataset through its source: whether it is active
// and editing, its own window of BufferCount records (a grid asks for as many as it shows
// rows; the dataset keeps as many buffers as its largest link asks for), and which of them is
// active. A derived link overrides the notifications it needs: ActiveChanged, DataSetChanged,
// DataSetScrolled, LayoutChanged, RecordChanged, EditingChanged, CheckBrowseMode, UpdateData,
// FocusControl.
//
// Destroying any of dataset, source or link detaches it from the others.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/data/db.h"

class TDataLink;
class TField;

class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;
  ~TDataSource();

  TDataSet* DataSet() const { return DataSet_; }
  // "Circular datalinks are not allowed" when the dataset's master chain leads back here.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return Enabled_; }
  void SetEnabled(bool on);
  // Whether Edit starts editing the dataset.
  bool AutoEdit = true;
  // The dataset's state; inactive when there is none or the source is disabled.
  TDataSetState State() const { return State_; }
  void Edit();
  // Whether `dataSet` is this source's dataset's master, or its master's master, ...
  bool IsLinkedTo(TDataSet* dataSet) const;

  std::function<void(TDataSource& source, TField* field)> OnDataChange;
  std::function<void(TDataSource& source)> OnStateChange;
  std::function<void(TDataSource& source)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, TField* field, int32_t distance);
  void NotifyDataLinks(TDataEvent event, TField* field, int32_t distance);
  void UpdateState();
  void SetState(TDataSetState state);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* DataSet_ = nullptr;          // not owned
  std::vector<TDataLink*> DataLinks_;  // not owned
  TDataSetState State_ = dsInactive;
  bool Enabled_ = true;
};

class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return DataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return Active_; }
  bool Editing() const { return Editing_; }
  bool ReadOnly = false;

  // The link's window: its row of the active record (0 .. RecordCount - 1); setting it makes
  // that row's record the dataset's active one until it is set back (as a grid does to draw).
  int32_t ActiveRecord() const;
  void SetActiveRecord(int32_t row);
  int32_t BufferCount() const { return BufferCount_; }
  void SetBufferCount(int32_t count);
  // Records in the window (0 when inactive).
  int32_t RecordCount() const;

  // Starts editing through the source (AutoEdit); returns whether the dataset is editing.
  bool Edit();
  // Calls UpdateData; record changes it causes are not reported back to this link.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The window moved by `distance` rows over the records (positive: towards the end).
  virtual void DataSetScrolled(int32_t distance) {
    (void)distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) { (void)field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  // A field (none: the whole record) of the active record changed.
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;

  void DataEvent(TDataEvent event, TField* field, int32_t distance);
  void UpdateState();
  void SetActive(bool active);
  void UpdateRange();

  TDataSource* DataSource_ = nullptr;  // not owned
  int32_t FirstRecord_ = 0;            // the dataset's buffer shown in the window's first row
  int32_t BufferCount_ = 1;
  bool Active_ = false;
  bool Editing_ = false;
  bool Updating_ = false;
};
