/*
 * Connects a dataset to the controls that show it. A TDataSource mirrors the dataset's state, or
 * inactive when it is disabled or has no dataset, and forwards the dataset's events to its data
 * links and its own handlers. Each TDataLink attaches to one source and tracks whether it is
 * active and editing. It also keeps its own window, FirstRecord_ plus BufferCount_ rows, inside
 * the dataset's record buffers. Adding or removing a link, or changing its count, makes the
 * dataset resize its window to the largest link's count.
 */
#include "platform/data/datasource.h"

#include <algorithm>

#include "platform/data/dataset.h"
#include "platform/data/dbconsts.h"
#include "platform/system/exceptions.h"

// --- TDataSource ----------------------------------------------------------------------------

TDataSource::~TDataSource() {
  // Walks a copy, because SetDataSource(nullptr) removes each link from DataLinks_ during the
  // walk.
  for (TDataLink* link : std::vector<TDataLink*>(DataLinks_)) link->SetDataSource(nullptr);
  if (DataSet_) DataSet_->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == DataSet_) return;
  // Example: dataset D's master source is this source. Attaching this source to D would make D its
  // own master, so it raises.
  if (dataSet && IsLinkedTo(dataSet)) throw EDatabaseError(DbConsts::CircularDataLink);
  if (DataSet_) DataSet_->RemoveDataSource(this);
  DataSet_ = dataSet;
  if (DataSet_) DataSet_->AddDataSource(this);
  UpdateState();
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  // Walk from `dataSet` through its master sources; reaching this source closes a circle.
  // Chains longer than the guard are loops that do not pass this source.
  for (int steps = 0; dataSet && steps < 1000; ++steps) {
    TDataSource* master = dataSet->MasterSourceOf();
    if (!master) return false;
    if (master == this) return true;
    dataSet = master->DataSet();
  }
  return false;
}

void TDataSource::SetEnabled(bool on) {
  Enabled_ = on;
  UpdateState();
}

void TDataSource::Edit() {
  if (AutoEdit && State_ == dsBrowse && DataSet_) DataSet_->Edit();
}

void TDataSource::UpdateState() { SetState(Enabled_ && DataSet_ ? DataSet_->State() : dsInactive); }

void TDataSource::SetState(TDataSetState state) {
  if (State_ == state) return;
  const TDataSetState prior = State_;
  State_ = state;
  NotifyDataLinks(deUpdateState, nullptr, 0);
  if (OnStateChange) OnStateChange(*this);
  // A source that just became active also reports a data change, so handlers show the current
  // record.
  if (prior == dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int32_t distance) {
  // State updates are handled even while inactive, since they are how the source becomes active.
  // Other events are dropped while inactive.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (State_ == dsInactive) return;
  NotifyDataLinks(event, field, distance);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(*this, field);
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default: break;
  }
}

void TDataSource::NotifyDataLinks(TDataEvent event, TField* field, int32_t distance) {
  // By position, not over a copy: events are frequent, and a link may detach meanwhile.
  for (size_t i = 0; i < DataLinks_.size(); ++i) DataLinks_[i]->DataEvent(event, field, distance);
}

void TDataSource::AddDataLink(TDataLink* link) {
  DataLinks_.push_back(link);
  // The dataset may need a larger window for the new link.
  if (DataSet_) DataSet_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  DataLinks_.erase(std::remove(DataLinks_.begin(), DataLinks_.end(), link), DataLinks_.end());
  if (DataSet_) DataSet_->UpdateBufferCount();
}

// --- TDataLink ------------------------------------------------------------------------------

TDataLink::~TDataLink() {
  if (DataSource_) DataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == DataSource_) return;
  if (DataSource_) DataSource_->RemoveDataLink(this);
  DataSource_ = source;
  if (DataSource_) DataSource_->AddDataLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return DataSource_ ? DataSource_->DataSet() : nullptr; }

void TDataLink::UpdateState() {
  const TDataSetState state = DataSource_ ? DataSource_->State() : dsInactive;
  SetActive(state != dsInactive);
  // The set-key state counts as editing along with edit and insert.
  const bool editing = state == dsEdit || state == dsInsert || state == dsSetKey;
  if (Editing_ != editing) {
    Editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::SetActive(bool active) {
  if (Active_ == active) return;
  Active_ = active;
  if (active) {
    // Active implies a source with a dataset. The window is resized first, and then the link's
    // range is fitted into it.
    DataSet()->UpdateBufferCount();
    UpdateRange();
  } else {
    FirstRecord_ = 0;
  }
  ActiveChanged();
}

void TDataLink::UpdateRange() {
  const TDataSet* ds = DataSet();
  if (!ds) return;
  // Keeps the active record within the link's rows and the link's rows within the dataset's
  // window. Example: ActiveRecord_ 5, dataset count 10, link count 3 give low 3 and high 5, so
  // FirstRecord_ is clamped into 3..5.
  const int32_t low = std::max(0, ds->ActiveRecord_ - BufferCount_ + 1);
  const int32_t high = std::max(0, std::min(ds->ActiveRecord_, ds->BufferCount_ - BufferCount_));
  FirstRecord_ = std::clamp(FirstRecord_, low, std::max(low, high));
}

int32_t TDataLink::ActiveRecord() const {
  const TDataSet* ds = DataSet();
  return Active_ && ds ? ds->ActiveRecord_ - FirstRecord_ : 0;
}

void TDataLink::SetActiveRecord(int32_t row) {
  TDataSet* ds = DataSet();
  if (!Active_ || !ds || ds->RecordCount_ == 0) return;
  ds->ActiveRecord_ = std::clamp(row + FirstRecord_, 0, ds->RecordCount_ - 1);
}

void TDataLink::SetBufferCount(int32_t count) {
  count = std::max(count, 1);
  if (count == BufferCount_) return;
  BufferCount_ = count;
  if (!Active_) return;
  // The range is fitted before and after the dataset resizes, since the dataset may shrink or grow
  // its window in between.
  UpdateRange();
  DataSet()->UpdateBufferCount();
  UpdateRange();
}

int32_t TDataLink::RecordCount() const {
  const TDataSet* ds = DataSet();
  if (!Active_ || !ds) return 0;
  // Counts the dataset records from FirstRecord_ onward, capped at the link's own row count.
  return std::max(0, std::min(ds->RecordCount_ - FirstRecord_, BufferCount_));
}

bool TDataLink::Edit() {
  if (!ReadOnly && DataSource_) DataSource_->Edit();
  return Editing_;
}

void TDataLink::UpdateRecord() {
  Updating_ = true;
  // Updating_ holds while UpdateData runs, so changes the link writes itself do not call back into
  // RecordChanged. The destructor clears it even when UpdateData raises.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{Updating_};
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int32_t distance) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!Active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!Updating_) RecordChanged(field);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // Shifts the link's window by the buffers' slide, then just far enough to hold the active
      // record. Example: FirstRecord_ 2, count 3, distance -1, active 4 give first 1 and last 3,
      // count 1, and FirstRecord_ 2. In the set-key state the window stays put.
      int32_t count = 0;
      if (DataSource_->State() != dsSetKey) {
        const int32_t active = DataSet()->ActiveRecord_;
        const int32_t first = FirstRecord_ + distance;
        const int32_t last = first + BufferCount_ - 1;
        if (active > last) count = active - last;
        else if (active < first) count = active - first;
        FirstRecord_ = std::max(0, first + count);
      }
      if (event == deDataSetChange) DataSetChanged();
      else if (event == deDataSetScroll) DataSetScrolled(count);
      else LayoutChanged();
      break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: FocusControl(field); break;
    default: break;
  }
}
