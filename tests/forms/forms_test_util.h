// A test's application object on the offscreen platform, with the error and confirmation
// displays recording what they would have shown.
#pragma once

#include <string>
#include <vector>

#include <QApplication>
#include <QTest>

#include "platform/forms/application.h"

class TTestApplication {
 public:
  TTestApplication() : App(argc_, nullptr) {
    App.ErrorDisplay = [this](const std::string& caption, const std::string& text) {
      Errors.push_back(caption + ": " + text);
    };
    App.ConfirmDisplay = [this](const std::string&, const std::string& text) {
      Questions.push_back(text);
      return ConfirmAnswer;
    };
  }

  int argc_ = 0;
  TApplication App;
  std::vector<std::string> Errors;
  std::vector<std::string> Questions;
  bool ConfirmAnswer = true;
};

// Processes events until `done` holds or `ms` milliseconds passed; returns `done()`.
template <typename Done>
bool WaitFor(Done done, int ms = 5000) {
  return QTest::qWaitFor(done, ms);
}
