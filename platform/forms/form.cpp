/*
 * Builds TForm, a fixed-size QMainWindow, and routes Qt's events to the form's callbacks, each
 * through TApplication::Guard. The client size lives in ClientWidth_ and ClientHeight_. Every
 * change of size, border, menu or font calls ApplyFixedSize, which fixes both the central widget
 * and the outer window. The first show centres the window if asked, installs the key filter on the
 * native window and asks for focus. The first activation, close requests and minimising the main
 * form are passed on to the application, and key and mouse events are translated to the codes the
 * callbacks expect.
 */
#include "platform/forms/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "platform/forms/application.h"
#include "platform/forms/menus.h"
#include "platform/forms/qtext.h"
#include "platform/forms/trayicon.h"

uint16_t VirtualKeyOf(int qtKey) {
  // Example: Qt::Key_F5 gives VK_F1 + 4 = 116, since the F keys run in the same order on both
  // sides.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (qtKey - Qt::Key_F1));
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return static_cast<uint16_t>(qtKey);  // the same codes on both sides
  // Any other key gives 0, which PreviewKey treats as no key.
  switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

TPoint GetCursorPos() {
  QPoint at = QCursor::pos();
  return TPoint{at.x(), at.y()};
}

TRect DesktopRect() {
  QRect all;
  for (QScreen* screen : QGuiApplication::screens()) all = all.united(screen->geometry());
  // Right and Bottom are one past the last pixel: two 1920x1080 screens side by side give {0, 0,
  // 3840, 1080}. With no screens, the null rectangle gives all zeros.
  return TRect{all.left(), all.top(), all.left() + all.width(), all.top() + all.height()};
}

namespace {
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  return shift;
}
}  // namespace

TForm::TForm(TApplication& application) : Application_(application) {
  // The central widget, owned by the form, is the client area that ApplyFixedSize sizes.
  setCentralWidget(new QWidget(this));
}

TForm::~TForm() {
  DeleteNotifyIconsOf(this);
}

std::string TForm::Caption() const { return QStringToAnsi(windowTitle()); }
void TForm::SetCaption(const std::string& caption) { setWindowTitle(AnsiToQString(caption)); }
int32_t TForm::Left() const { return x(); }
void TForm::SetLeft(int32_t left) { move(left, y()); }
int32_t TForm::Top() const { return y(); }
void TForm::SetTop(int32_t top) { move(x(), top); }

void TForm::SetHeight(int32_t height) {
  // Example: an outer height of 200 leaves a client height of 162; any height below
  // kNonClientHeight gives 0.
  ClientHeight_ = std::max(0, height - kNonClientHeight);
  ApplyFixedSize();
}

void TForm::SetClientSize(int32_t width, int32_t height) {
  ClientWidth_ = std::max(0, width);
  ClientHeight_ = std::max(0, height);
  ApplyFixedSize();
}

void TForm::SetSingleBorder() {
  // These hints leave out the maximise button; the fixed size is reapplied after the flags change.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  ApplyFixedSize();
}

void TForm::SetMenu(TMainMenu& menu) {
  menu.AttachTo(menuBar());
  ApplyFixedSize();
}

void TForm::SetFont(const std::string& family, int32_t height) {
  QFont font(AnsiToQString(family));
  font.setStyleHint(QFont::SansSerif);
  // Example: -12 gives 12 pixels and 9 gives 9 points; 0 keeps the font's own size.
  if (height < 0) font.setPixelSize(-height);
  else if (height > 0) font.setPointSize(height);
  setFont(font);
  ApplyFixedSize();
}

void TForm::ApplyFixedSize() {
  if (centralWidget()) centralWidget()->setFixedSize(ClientWidth_, ClientHeight_);
  int menuHeight = 0;
  // The menu bar's height is added to the outer height. It is asked for the client width when the
  // bar can wrap, and a negative answer counts as no height.
  if (QWidget* bar = menuWidget())
    menuHeight = bar->hasHeightForWidth() ? bar->heightForWidth(ClientWidth_) : bar->sizeHint().height();
  setFixedSize(ClientWidth_, ClientHeight_ + std::max(0, menuHeight));
}

TWindowState TForm::WindowState() const {
  if (isMinimized()) return wsMinimized;
  if (isMaximized()) return wsMaximized;
  return wsNormal;
}

void TForm::MouseMoveMessage(TShiftState shift, int32_t x, int32_t y) {
  if (OnMouseMove) Application_.Guard([&] { OnMouseMove(shift, x, y); });
}

bool TForm::CloseQuery() {
  bool canClose = true;
  // A handler that raised refuses the close, whatever it set canClose to.
  if (!Application_.Guard([&] {
        if (OnCloseQuery) OnCloseQuery(canClose);
      }))
    return false;
  return canClose;
}

void TForm::DoCreate() {
  if (OnCreate) Application_.Guard(OnCreate);
}

void TForm::DoDestroy() {
  if (Destroyed_) return;
  // Destroyed_ turns a second call into a no-op, so OnDestroy runs at most once.
  Destroyed_ = true;
  if (OnDestroy) Application_.Guard(OnDestroy);
}

void TForm::CenterOnDesktop() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect desktop = screen->geometry();
  // Centred by the frame size on the primary screen: with a screen 1920 wide and a frame 400 wide,
  // left is 760. Each coordinate is clamped so it never goes below 0.
  int left = desktop.x() + (desktop.width() - frameGeometry().width()) / 2;
  int top = desktop.y() + (desktop.height() - frameGeometry().height()) / 2;
  move(std::max(0, left), std::max(0, top));
}

void TForm::setVisible(bool visible) {
  // On the first show only: centring happens before the window appears, and the filter is
  // installed after, once the native window exists.
  const bool first = visible && !Shown_;
  if (first) {
    Shown_ = true;
    if (Position == poDesktopCenter) CenterOnDesktop();
  }
  QMainWindow::setVisible(visible);
  if (first) {
    if (windowHandle()) windowHandle()->installEventFilter(this);
    // Without a window manager nobody gives a new window the focus; ask for it.
    activateWindow();
  }
}

bool TForm::event(QEvent* event) {
  // Activated_ stays set, so later activations only reach Qt.
  if (event->type() == QEvent::WindowActivate && !Activated_) {
    Activated_ = true;
    if (OnActivate) Application_.Guard(OnActivate);
  }
  return QMainWindow::event(event);
}

void TForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Reported only on the change into the minimised state, and only for the main form.
    if (isMinimized() && !(change->oldState() & Qt::WindowMinimized) && Application_.MainForm() == this)
      Application_.MainFormMinimized();
  }
  QMainWindow::changeEvent(event);
}

void TForm::closeEvent(QCloseEvent* event) {
  // During session end the close is granted at once, and the main form hands over to EndSession.
  if (Application_.SessionEnding() || Application_.SessionEndQueried()) {
    // The session ends and its close query ran already: the program halts without OnClose.
    event->accept();
    if (Application_.MainForm() == this) Application_.EndSession();
    return;
  }
  if (!CloseQuery()) {
    event->ignore();
    return;
  }
  TCloseAction action = caHide;
  if (OnClose) Application_.Guard([&] { OnClose(action); });
  // Only caNone keeps the form open; every other action closes it.
  if (action == caNone) {
    event->ignore();
    if (OnCloseCancelled) Application_.Guard(OnCloseCancelled);
    return;
  }
  event->accept();
  // Closing the main form ends the program even when OnClose raised, since action keeps whatever
  // value it had.
  if (Application_.MainForm() == this) Application_.Terminate();
}

bool TForm::PreviewKey(QKeyEvent* event) {
  if (!OnKeyDown) return false;
  uint16_t key = VirtualKeyOf(event->key());
  if (key == 0) return false;
  Application_.Guard([&] { OnKeyDown(key, ShiftOf(event->modifiers())); });
  // key was nonzero on entry, so true here means the handler set it to 0 and the key is swallowed.
  return key == 0;
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  // Key events reach the window once, before it hands them to the focus widget (and they
  // travel up from there); that is where the form sees them first.
  if (event->type() != QEvent::KeyPress || !KeyPreview || watched != windowHandle()) return false;
  return PreviewKey(static_cast<QKeyEvent*>(event));
}

void TForm::keyPressEvent(QKeyEvent* event) {
  // With KeyPreview on, eventFilter has already offered the key. Otherwise the form sees the keys
  // that reach it here.
  if (!KeyPreview && PreviewKey(event)) return;
  QMainWindow::keyPressEvent(event);
}

void TForm::mouseMoveEvent(QMouseEvent* event) {
  QPoint at = event->position().toPoint();
  // Each coordinate is cut to its low 16 bits, as a message word holds it: x = -1 becomes 65535.
  MouseMoveMessage(ShiftOf(event->modifiers()), at.x() & 0xFFFF, at.y() & 0xFFFF);
  QMainWindow::mouseMoveEvent(event);
}
