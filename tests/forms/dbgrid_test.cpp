/*
 * Tests the data grid bound through a data source to an in-memory dataset of three log rows: rows
 * shown under column titles, the grid following the current record and the record following the
 * grid, Ctrl+Delete with a confirmation question, and Home/End navigation. Each test creates the
 * form through a test application, which records the questions asked and answers them with
 * ConfirmAnswer. Every check of the grid after a dataset change follows a call to Model().Flush().
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "data/mem_dataset.h"
#include "forms_test_util.h"
#include "platform/forms/dbgrids.h"
#include "platform/forms/form.h"

namespace {

// The rows are added before the dataset is opened, so the grid shows nothing until a test calls
// Open. The options turn on titles, the row indicator, whole-row selection and confirmation before
// deleting. Only the third column gets an explicit width (118), and the client size of 280 by 137
// is what the Home/End test narrows.
struct TGridForm : TForm {
  explicit TGridForm(TApplication& app) : TForm(app) {
    Data.AddRow({"01.02.2024", "08:00:00", "Started"});
    Data.AddRow({"01.02.2024", "08:00:01", "Running..."});
    Data.AddRow({"01.02.2024", "17:00:00", "Shut Down"});
    Source.SetDataSet(&Data);
    Grid = new TDBGrid(app, this);
    Grid->SetOptions(dgTitles | dgIndicator | dgColLines | dgRowLines | dgTabs | dgRowSelect | dgConfirmDelete |
                     dgCancelOnExit);
    Grid->AddColumn("DATUM", "Date");
    Grid->AddColumn("TIJD", "Time");
    Grid->AddColumn("REMARK", "Remark", 118);
    Grid->SetDataSource(&Source);
    setCentralWidget(Grid);
    SetClientSize(280, 137);
  }
  // Three string fields 10, 10 and 20 wide, named as the columns added in the constructor name
  // them.
  TMemDataSet Data{{{"DATUM", ftString, 10}, {"TIJD", ftString, 10}, {"REMARK", ftString, 20}}};
  TDataSource Source;
  TDBGrid* Grid = nullptr;
};

// Reads the displayed text of one column for every row the grid model reports, top to bottom.
std::vector<std::string> Column(TDBGrid& grid, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < grid.model()->rowCount(); ++row)
    texts.push_back(grid.model()->index(row, column).data().toString().toStdString());
  return texts;
}

}  // namespace

// A closed dataset gives zero model rows. Once it is open, column 0 is wider than the date text it
// shows.
TEST(DBGrid, ShowsTheRecordsUnderTheirTitlesAndFollowsTheCurrentRecord) {
  TTestApplication t;
  TGridForm* form = nullptr;
  t.App.CreateForm(form);
  TDBGrid& grid = *form->Grid;
  EXPECT_EQ(grid.model()->rowCount(), 0);  // closed
  form->Data.Open();
  grid.Model().Flush();
  EXPECT_EQ(Column(grid, 2), (std::vector<std::string>{"Started", "Running...", "Shut Down"}));
  EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString().toStdString(), "Date");
  EXPECT_GT(grid.columnWidth(0), grid.fontMetrics().horizontalAdvance("01.02.2024"));
  EXPECT_EQ(grid.Model().CurrentRow(), 0);

  form->Data.Last();
  grid.Model().Flush();
  EXPECT_EQ(grid.currentIndex().row(), 2);
  // The vertical header marks only the current row, so after Last row 2 has text and row 0 has
  // none.
  EXPECT_FALSE(grid.model()->headerData(2, Qt::Vertical).toString().isEmpty());  // the indicator
  EXPECT_TRUE(grid.model()->headerData(0, Qt::Vertical).toString().isEmpty());

  // Selecting in the grid moves the dataset: row 1 makes "Running..." the current REMARK.
  grid.selectRow(1);  // the user chooses a row
  EXPECT_EQ(form->Data.FieldByName("REMARK").AsString(), "Running...");
  EXPECT_TRUE(grid.selectionModel()->isRowSelected(1, QModelIndex()));

  // An edit posted on the last record reaches the grid's time column after a flush.
  form->Data.Last();
  form->Data.Edit();
  form->Data.FieldByName("TIJD").SetAsString("17:06:00");
  form->Data.Post();
  grid.Model().Flush();
  EXPECT_EQ(Column(grid, 1)[2], "17:06:00");
}

// With the answer set to no, Ctrl+Delete asks the question once and the dataset keeps its 3 rows.
// Delete without Ctrl asks nothing. With the answer yes, the selected row 1 ("Running...") is
// removed, which leaves "Started" and "Shut Down" and reports no errors.
TEST(DBGrid, CtrlDeleteAsksThenDeletesTheSelectedRecord) {
  TTestApplication t;
  TGridForm* form = nullptr;
  t.App.CreateForm(form);
  form->Data.Open();
  TDBGrid& grid = *form->Grid;
  grid.Model().Flush();
  grid.selectRow(1);
  t.ConfirmAnswer = false;
  QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(t.Questions, std::vector<std::string>{"Delete record?"});
  EXPECT_EQ(form->Data.RowCount(), 3);
  QTest::keyClick(&grid, Qt::Key_Delete);  // without Ctrl: nothing
  EXPECT_EQ(t.Questions.size(), 1u);

  t.ConfirmAnswer = true;
  QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
  grid.Model().Flush();
  EXPECT_EQ(Column(grid, 2), (std::vector<std::string>{"Started", "Shut Down"}));
  EXPECT_TRUE(t.Errors.empty());
}

TEST(DBGrid, HomeAndEndGoToTheFirstAndLastRowWithoutScrollingSideways) {
  TTestApplication t;
  TGridForm* form = nullptr;
  t.App.CreateForm(form);
  // At 200 wide the header is longer than the viewport, which the ASSERT checks, so a sideways
  // scroll would be possible.
  form->SetClientSize(200, 137);  // narrower than its columns
  form->Show();
  form->Data.Open();
  TDBGrid& grid = *form->Grid;
  grid.Model().Flush();
  ASSERT_GT(grid.horizontalHeader()->length(), grid.viewport()->width());
  grid.setFocus();

  // End moves both the grid and the dataset to the last record, while the horizontal scroll bar
  // stays at 0 and column 0 stays at the left edge.
  QTest::keyClick(&grid, Qt::Key_End);
  grid.Model().Flush();
  EXPECT_EQ(grid.currentIndex().row(), 2);
  EXPECT_EQ(form->Data.FieldByName("REMARK").AsString(), "Shut Down");
  EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);  // the Date column stays whole
  EXPECT_EQ(grid.columnViewportPosition(0), 0);

  // Two Right presses still leave column 0 at position 0. Home then returns to row 0, "Started".
  QTest::keyClick(&grid, Qt::Key_Right);
  QTest::keyClick(&grid, Qt::Key_Right);
  EXPECT_EQ(grid.columnViewportPosition(0), 0);
  QTest::keyClick(&grid, Qt::Key_Home);
  grid.Model().Flush();
  EXPECT_EQ(grid.currentIndex().row(), 0);
  EXPECT_EQ(form->Data.FieldByName("REMARK").AsString(), "Started");
}
