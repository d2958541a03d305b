// TForm: a top-level window with the events of the window framework.
//
// A form is a QMainWindow whose client area is one widget (setCentralWidget) below an
// optional menu bar. Its design values are in the design's pixels: Height is the outer
// height, which includes a fixed non-client part (title bar, borders and menu bar as the
// design measured them, kNonClientHeight); on this platform the window manager draws the
// title bar and borders, so the client area gets Height - kNonClientHeight pixels and the
// menu bar is added above it. Left and Top are the outer position.
//
// Events, each run through TApplication::Guard (an error is displayed and the rest of the
// handler skipped):
//  - OnCreate once, when the application has made the form;
//  - OnActivate once per run, the first time the form gets the input focus (a form asks for
//    the focus itself when it is first shown, for displays without a window manager);
//  - OnCloseQuery on a close request and at the end of the session (canClose starts true);
//  - OnClose after a granted close request; closing the main form then ends the program
//    (an error in OnClose is displayed and the program still ends; caNone keeps it open);
//  - OnCloseCancelled when the form stays open after a close query that allowed closing
//    (caNone from OnClose, or an end of session that was called off);
//  - OnDestroy once, before the form is destroyed;
//  - OnKeyDown with the platform's key codes; with KeyPreview the form sees each key once, as
//    its window receives it and before the widget that has the focus does; a handler that sets
//    the key to 0 swallows it;
//  - OnMouseMove with X and Y as the low and high word of the message (the tray icon sends
//    its mouse messages this way).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QMainWindow>

class QEvent;
class TApplication;
class TMainMenu;

using TShiftState = uint8_t;
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4;

enum TPosition : uint8_t { poDesigned, poDesktopCenter };
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };

struct TPoint {
  int32_t X = 0, Y = 0;
};
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// The mouse pointer's position on the screen.
TPoint GetCursorPos();
// The rectangle of all screens together (the desktop).
TRect DesktopRect();

// Key codes of the platform (virtual keys) that forms see in OnKeyDown.
inline constexpr uint16_t VK_DELETE = 46, VK_F1 = 112;
// The platform key code of a Qt key (0 when it has none).
uint16_t VirtualKeyOf(int qtKey);

class TForm : public QMainWindow {
 public:
  // The design's non-client height: outer height 175 holds a client area of 137.
  static constexpr int32_t kNonClientHeight = 38;

  explicit TForm(TApplication& application);
  ~TForm() override;

  TApplication& App() const { return Application_; }

  std::string Caption() const;
  void SetCaption(const std::string& caption);
  int32_t Left() const;
  void SetLeft(int32_t left);
  int32_t Top() const;
  void SetTop(int32_t top);
  int32_t Height() const { return ClientHeight_ + kNonClientHeight; }
  void SetHeight(int32_t height);
  int32_t ClientWidth() const { return ClientWidth_; }
  int32_t ClientHeight() const { return ClientHeight_; }
  void SetClientSize(int32_t width, int32_t height);
  // A fixed-size window with a minimise button and no maximise button.
  void SetSingleBorder();
  void SetMenu(TMainMenu& menu);
  // The font of the form and its controls; a negative height is in pixels, a positive one in
  // points. A family the system lacks falls back to its usual sans-serif font.
  void SetFont(const std::string& family, int32_t height);

  TPosition Position = poDesigned;
  bool KeyPreview = false;

  bool Visible() const { return isVisible(); }
  void Show() { show(); }
  void Hide() { hide(); }
  // A close request, as the window's close button makes it.
  void Close() { close(); }
  TWindowState WindowState() const;

  std::function<void()> OnCreate, OnActivate, OnCloseCancelled, OnDestroy;
  std::function<void(bool& canClose)> OnCloseQuery;
  std::function<void(TCloseAction& action)> OnClose;
  std::function<void(uint16_t& key, TShiftState shift)> OnKeyDown;
  std::function<void(TShiftState shift, int32_t x, int32_t y)> OnMouseMove;

  // The window's mouse-move message with this position (the tray icon's callback).
  void MouseMoveMessage(TShiftState shift, int32_t x, int32_t y);
  // Runs OnCloseQuery; true when closing is allowed (false also when it raised).
  bool CloseQuery();
  bool Activated() const { return Activated_; }

  // Called by the application: after making the form, and before destroying it.
  void DoCreate();
  void DoDestroy();

 protected:
  void setVisible(bool visible) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void ApplyFixedSize();
  void CenterOnDesktop();
  bool PreviewKey(QKeyEvent* event);

  TApplication& Application_;
  int32_t ClientWidth_ = 0;
  int32_t ClientHeight_ = 0;
  bool Shown_ = false;
  bool Activated_ = false;
  bool Destroyed_ = false;
};
