/*
 * Turns three signs of a session ending into one sequence of handler calls. A POSIX signal handler
 * only writes a byte into a non-blocking pipe, and a QSocketNotifier on the read end brings it
 * into the event loop as SignalArrived. The commit request and logind's PrepareForShutdown arrive
 * as Qt signals. All three share QueryDone_ and QueryAllowed_, so Query runs once per session end,
 * and CallOff or a refused commit clears them for the next one.
 */
#include "platform/forms/sessionend.h"

#include <cerrno>
#include <csignal>

#include <QDBusConnection>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include "platform/forms/logind.h"

namespace {

// The order here pairs each signal with the slot of the same index in PreviousActions.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

// The write end of the pipe of the watcher that handles signals now (-1: none).
volatile sig_atomic_t SignalPipeWrite = -1;
// Holds the actions that were in place before InstallSignalHandlers, indexed like kSignals, so
// RestoreSignalHandlers can put each back.
struct sigaction PreviousActions[sizeof kSignals / sizeof kSignals[0]];

// Only async-signal-safe work happens here: one write of the signal number. errno is saved and
// restored because write may change it under the interrupted code. The pipe is non-blocking, so a
// full pipe drops the byte instead of stalling the handler.
extern "C" void OnTerminationSignal(int signalNumber) {
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  if (SignalPipeWrite >= 0) (void)!::write(SignalPipeWrite, &byte, 1);
  errno = savedErrno;
}

}  // namespace

TSessionEndWatcher::TSessionEndWatcher(std::string who, THandlers handlers)
    : Who_(std::move(who)), Handlers_(std::move(handlers)) {
  // The timer is made before the signal handlers and bus connections because SignalArrived,
  // CommitRequested and PrepareForShutdown all use it.
  ResumeTimer_ = new QTimer(this);
  ResumeTimer_->setSingleShot(true);
  ResumeTimer_->setInterval(kResumeAfterMs);
  connect(ResumeTimer_, &QTimer::timeout, this, [this] { CallOff(); });

  // Only a QGuiApplication emits commitDataRequest; under a plain QCoreApplication this source is
  // simply absent.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
      bool refuse = false;
      CommitRequested(refuse);
      if (refuse) manager.cancel();
    });
  }
  InstallSignalHandlers();

  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected()) {
    bus.connect(kLogindService, kLogindPath, kLogindManager, "PrepareForShutdown", this,
                SLOT(PrepareForShutdown(bool)));
    TakeInhibitor();
  }
}

TSessionEndWatcher::~TSessionEndWatcher() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected())
    bus.disconnect(kLogindService, kLogindPath, kLogindManager, "PrepareForShutdown", this,
                   SLOT(PrepareForShutdown(bool)));
  RestoreSignalHandlers();
}

void TSessionEndWatcher::SetResumeDelay(int milliseconds) { ResumeTimer_->setInterval(milliseconds); }

void TSessionEndWatcher::InstallSignalHandlers() {
  // If the pipe cannot be made, no handler is installed and Pipe_ stays {-1, -1}, which
  // RestoreSignalHandlers takes as nothing to undo.
  if (::pipe2(Pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // The write end is published before sigaction installs the handler, so the first signal already
  // finds a pipe.
  SignalPipeWrite = Pipe_[1];
  PipeNotifier_ = new QSocketNotifier(Pipe_[0], QSocketNotifier::Read, this);
  connect(PipeNotifier_, &QSocketNotifier::activated, this, [this] { ReadSignalPipe(); });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls that a signal interrupts resume instead of failing with EINTR
  // elsewhere in the program.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &PreviousActions[i]);
}

void TSessionEndWatcher::RestoreSignalHandlers() {
  if (Pipe_[0] < 0) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &PreviousActions[i], nullptr);
  // The old handlers are back and the write end is hidden before the pipe closes, so a late signal
  // never writes to a closed descriptor.
  SignalPipeWrite = -1;
  delete PipeNotifier_;
  PipeNotifier_ = nullptr;
  ::close(Pipe_[0]);
  ::close(Pipe_[1]);
  Pipe_[0] = Pipe_[1] = -1;
}

void TSessionEndWatcher::ReadSignalPipe() {
  unsigned char bytes[16];
  // One read takes up to 16 queued bytes, so a burst of signals leads to one SignalArrived call.
  ssize_t n = ::read(Pipe_[0], bytes, sizeof bytes);
  if (n > 0) SignalArrived(bytes[0]);
}

// The first call per session end runs Query (a missing Query counts as allowing the end); later
// calls return the stored answer until QueryDone_ is cleared.
bool TSessionEndWatcher::RunQuery() {
  if (QueryDone_) return QueryAllowed_;
  QueryDone_ = true;
  QueryAllowed_ = Handlers_.Query ? Handlers_.Query() : true;
  return QueryAllowed_;
}

// Cancelled runs only when a query ran and allowed the end. A query that said no, or none at all,
// is not reported as called off.
void TSessionEndWatcher::CallOff() {
  ResumeTimer_->stop();
  if (!QueryDone_) return;
  QueryDone_ = false;
  if (QueryAllowed_ && Handlers_.Cancelled) Handlers_.Cancelled();
}

void TSessionEndWatcher::SignalArrived(int /*signalNumber*/) {
  // Stopping the timer keeps a pending call-off from running Cancelled after End.
  ResumeTimer_->stop();
  RunQuery();
  if (Handlers_.End) Handlers_.End();
}

void TSessionEndWatcher::CommitRequested(bool& refuse) {
  // A refused commit clears QueryDone_ so the next request asks again, and starts no timer; an
  // allowed one starts the timer, and if the program still runs when it fires, CallOff reports the
  // cancellation.
  refuse = !RunQuery();
  if (refuse) {
    QueryDone_ = false;
    return;
  }
  ResumeTimer_->start();
}

void TSessionEndWatcher::PrepareForShutdown(bool starting) {
  // false means logind called the shutdown off: report it and take a new lock for the next one.
  if (!starting) {
    CallOff();
    TakeInhibitor();
    return;
  }
  ResumeTimer_->stop();
  RunQuery();
  Inhibitor_ = QDBusUnixFileDescriptor();  // the row is written: let the shutdown go on
}

// A second lock or a second request in flight is never taken. A lock that arrives after the query
// already ran is not kept, so it cannot hold up the shutdown under way.
void TSessionEndWatcher::TakeInhibitor() {
  if (Inhibitor_.isValid() || InhibitorPending_) return;
  InhibitorPending_ = RequestDelayInhibitor(this, "shutdown", Who_, "Writing the end of the session log",
                                            [this](const QDBusUnixFileDescriptor& lock) {
                                              InhibitorPending_ = false;
                                              if (lock.isValid() && !QueryDone_) Inhibitor_ = lock;
                                            });
}
