// The floor of the program start-up benchmark: the least a Qt Widgets program does to show a
// window of Uptally's size with a menu bar and a table view, and nothing else.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTableView>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Floor window");
  window.menuBar()->addMenu("&File");
  window.setCentralWidget(new QTableView);
  window.setFixedSize(280, 160);
  window.show();
  return application.exec();
}
