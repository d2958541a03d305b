#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "fake_logind.h"
#include "forms_test_util.h"
#include "platform/forms/form.h"
#include "platform/forms/sessionend.h"

namespace {

// A main form that records its close events.
struct TLogForm : TForm {
  explicit TLogForm(TApplication& app) : TForm(app) {
    OnCloseQuery = [this](bool& canClose) {
      Log.push_back("query");
      canClose = Allow;
    };
    OnClose = [this](TCloseAction&) { Log.push_back("close"); };
    OnCloseCancelled = [this] { Log.push_back("cancelled"); };
    OnDestroy = [this] { Log.push_back("destroy"); };
  }
  bool Allow = true;
  std::vector<std::string> Log;
};

}  // namespace

// First in this file: the system bus connection is made once per process.
TEST(SessionEnd, LogindShutdownIsDelayedUntilTheCloseQueryRanAndACancelResumes) {
  TFakeLogind logind;
  if (!logind.Start()) GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
  TTestApplication t;
  TLogForm* form = nullptr;
  t.App.CreateForm(form);
  TSessionEndWatcher* watcher = t.App.SessionEndWatcher();
  ASSERT_TRUE(WaitFor([&] { return watcher->HoldsInhibitor(); }));
  ASSERT_EQ(logind.Requests.size(), 1u);
  EXPECT_EQ(logind.Requests[0][0].toString(), "shutdown");
  EXPECT_EQ(logind.Requests[0][3].toString(), "delay");
  EXPECT_FALSE(logind.LockReleased());

  logind.PrepareForShutdown(true);
  ASSERT_TRUE(WaitFor([&] { return logind.LockReleased(); }));
  EXPECT_EQ(form->Log, std::vector<std::string>{"query"});
  EXPECT_FALSE(t.App.Terminated());  // the signal that ends the program comes next

  logind.PrepareForShutdown(false);  // called off
  ASSERT_TRUE(WaitFor([&] { return watcher->HoldsInhibitor(); }));
  EXPECT_EQ(form->Log, (std::vector<std::string>{"query", "cancelled"}));
  EXPECT_EQ(logind.Requests.size(), 2u);

  logind.PrepareForShutdown(true);
  ASSERT_TRUE(WaitFor([&] { return form->Log.size() == 3; }));
  raise(SIGTERM);  // the query ran already: the program just ends
  ASSERT_TRUE(WaitFor([&] { return t.App.Terminated(); }));
  EXPECT_EQ(form->Log, (std::vector<std::string>{"query", "cancelled", "query"}));
}

TEST(SessionEnd, TerminationSignalsRunTheCloseQueryThenHaltWithoutOnClose) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
    std::vector<std::string> log;
    {
      TTestApplication t;
      TLogForm* form = nullptr;
      t.App.CreateForm(form);
      form->Show();
      raise(signalNumber);
      ASSERT_TRUE(WaitFor([&] { return t.App.Terminated(); })) << signalNumber;
      EXPECT_TRUE(t.App.SessionEnding());
      form->Close();  // a close request while halting does not ask again
      log = form->Log;
    }
    EXPECT_EQ(log, std::vector<std::string>{"query"}) << signalNumber;
  }
}

TEST(SessionEnd, ACommitRequestThatIsNotFollowedByTheEndCountsAsCalledOff) {
  TTestApplication t;
  TLogForm* form = nullptr;
  t.App.CreateForm(form);
  TSessionEndWatcher* watcher = t.App.SessionEndWatcher();
  watcher->SetResumeDelay(30);
  bool refuse = true;
  watcher->CommitRequested(refuse);
  EXPECT_FALSE(refuse);
  watcher->CommitRequested(refuse);  // asked again before the end: no second query
  ASSERT_TRUE(WaitFor([&] { return form->Log.size() == 2; }));
  EXPECT_EQ(form->Log, (std::vector<std::string>{"query", "cancelled"}));

  watcher->CommitRequested(refuse);  // the session manager then closes the windows
  form->Show();
  form->Close();
  EXPECT_TRUE(t.App.Terminated());
  EXPECT_EQ(form->Log, (std::vector<std::string>{"query", "cancelled", "query"}));  // no second query, no OnClose
}

TEST(SessionEnd, ARefusedCommitRequestLeavesTheProgramRunning) {
  TTestApplication t;
  TLogForm* form = nullptr;
  t.App.CreateForm(form);
  TSessionEndWatcher* watcher = t.App.SessionEndWatcher();
  watcher->SetResumeDelay(30);
  bool refuse = false;
  form->Allow = false;  // an error writing the row: the session end is refused
  watcher->CommitRequested(refuse);
  EXPECT_TRUE(refuse);
  QTest::qWait(80);
  EXPECT_EQ(form->Log, std::vector<std::string>{"query"});
  EXPECT_FALSE(t.App.Terminated());
}
