// A dialog's window on Qt Widgets, built from its template: the controls at
// their dialog-unit places, each widget's signal connected straight to the
// handler the dialog gives. Included only by platform/qt/*.cpp.
#pragma once

#include <QEventLoop>
#include <QIcon>
#include <QMetaObject>
#include <QPoint>
#include <QWidget>
#include <map>
#include <optional>
#include <utility>

#include "platform/dialog_template.h"
#include "platform/dialog_window.h"

// The icon of an icon handle, from its image files.
QIcon QIconOf(HICON icon);

class QtDialogWindow final : public QWidget, public DialogWindow {
 public:
  QtDialogWindow(const DialogTemplate& templ, QtDialogWindow* owner);
  ~QtDialogWindow() override;

  std::string ItemText(int id) const override;
  void SetItemText(int id, const std::string& text) override;
  bool IsChecked(int id) const override;
  void SetChecked(int id, bool checked) override;
  void ClearList(int id) override;
  void AddListItem(int id, const std::string& text) override;
  int Selection(int id) const override;
  void SetSelection(int id, int index) override;
  void EnableItem(int id, bool enable) override;
  bool IsItemEnabled(int id) const override;
  void Connect(int id, ControlEvent event, std::function<void()> handler) override;
  void SetEvents(WindowEvents events) override;

  void Show(bool show) override;
  bool IsShown() const override;
  bool IsMinimized() const override;
  void Minimize() override;
  void Restore() override;
  void BringToFront() override;
  void SetTitle(const std::string& title) override;
  std::string Title() const override;
  void SetIcon(HICON icon) override;
  void FocusFirstTabStop() override;

  void SetTimer(UINT id, UINT periodMs) override;
  void KillTimer(UINT id) override;
  bool HasTimer(UINT id) const override;

  ClientSize Client() const override;
  void EraseBackground() override;
  void DrawIcon(int x, int y, HICON icon) override;

  void RunModalLoop() override;
  void EndModalLoop() override;

  // The control of id, or null.
  QWidget* Item(int id) const;
  // The id of the control that has the focus; -1 when none of the window's.
  int FocusedItem() const;
  // Sends the command of the template's accelerator that event presses;
  // false when it presses none. Also for keys pressed in the log console.
  bool TriggerAccelerator(const QKeyEvent& event);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildControls();
  void RequestClose();
  QWidget* MakeControl(const ControlTemplate& c);

  const DialogTemplate& template_;
  std::map<int, QWidget*> items_;
  std::map<std::pair<int, ControlEvent>, QMetaObject::Connection> connections_;
  std::map<int, UINT> timers_;  // Qt's timer id -> the dialog's
  WindowEvents events_;
  QWidget* defaultButton_ = nullptr;
  class QPainter* painter_ = nullptr;  // while painting
  QEventLoop* modalLoop_ = nullptr;    // while RunModalLoop runs
  std::optional<QPoint> hiddenAt_;     // where the window was when hidden
};
