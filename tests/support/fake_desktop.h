// A double of the desktop for the program's tests, without any windowing
// system: its windows keep their controls' state as plain values and let the
// test do what a user would (click, pick, minimise, close); its services
// record what the program asked (files opened, save requests, message boxes,
// icons and their messages, menus) and answer as the test says.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "tests/support/recorded_desktop_services.h"

// Dialog code runs here against in-memory windows. CreateDialogWindow builds one from a template,
// the dialog connects handlers and window events to it, and the test's calls change a control's
// state and then run the matching handler synchronously, before the call returns. Setters used by
// the program change the same state but run no handler. Work posted to the desktop waits in a
// locked queue until RunPosted, and timers and the modal loop never run by themselves, so the test
// decides when each step happens.
class FakeDialogWindow : public DialogWindow {
 public:
  explicit FakeDialogWindow(const DialogTemplate& templ) : template_(templ) {
    for (const ControlTemplate& c : templ.controls) {
      // Controls with a negative id get no entry, so lookups by that id find nothing.
      if (c.id < 0) continue;
      Control& control = controls_[c.id];
      control.kind = c.kind;
      control.text = c.text;
      control.tabStop = (c.style & kTabStop) != 0;
    }
    title_ = templ.caption;
  }

  // What the user does.
  void Click(int id) {
    // A disabled or unknown control ignores the click. A check box flips before its handler runs,
    // so the handler reads the new state.
    Control* c = Find(id);
    if (!c || !c->enabled) return;
    if (c->kind == ControlKind::kCheckBox) c->checked = !c->checked;
    Run(id, ControlEvent::kClicked);
  }
  // An index outside the list is ignored, as is a disabled control; otherwise the selection is
  // stored before the handler asks for it.
  void Pick(int id, int index) {
    Control* c = Find(id);
    if (!c || !c->enabled || index < 0 || index >= int(c->items.size())) return;
    c->selection = index;
    Run(id, ControlEvent::kSelChanged);
  }
  void Type(int id, const std::string& text) { SetItemText(id, text); }
  // The window manager minimises the window (the size event follows).
  void UserMinimizes() {
    // Set before the size event, so a handler that asks IsMinimized gets true.
    minimized_ = true;
    if (events_.size) events_.size(SIZE_MINIMIZED, 400, 200);
  }
  // Only reports the request: whether the window hides or ends is up to the sysCommand handler.
  void UserCloses() {
    if (events_.sysCommand) events_.sysCommand(SC_CLOSE);
  }
  void PressCommandKey(int command) {
    if (events_.command) events_.command(command);
  }
  // Calls the timer handler directly, without checking that SetTimer started this id.
  void Tick(UINT id) {
    if (events_.timer) events_.timer(id);
  }
  // Paints; records what was drawn.
  void Paint() {
    // Drawing calls are recorded only while this flag is set, and each paint starts from an empty
    // record, so drawn() describes the last paint alone.
    painting_ = true;
    drawn_ = Drawn();
    if (events_.paint) events_.paint();
    painting_ = false;
  }

  struct Drawn {
    bool erased = false;
    bool icon = false;
    int x = 0, y = 0;
  };
  const Drawn& drawn() const { return drawn_; }
  // An unknown id throws std::out_of_range here, whereas ItemText and Selection fall back to a
  // default.
  const std::vector<std::string>& Items(int id) { return Get(id).items; }
  bool HasConnection(int id, ControlEvent event) const { return handlers_.count({id, event}) != 0; }
  int focused() const { return focused_; }
  HICON icon() const { return icon_; }
  bool frontmost() const { return frontmost_; }
  void ClearFrontmost() { frontmost_ = false; }

  // DialogWindow.
  std::string ItemText(int id) const override { return Find(id) ? Find(id)->text : ""; }
  void SetItemText(int id, const std::string& text) override {
    if (Control* c = Find(id)) c->text = text;
  }
  bool IsChecked(int id) const override { return Find(id) && Find(id)->checked; }
  void SetChecked(int id, bool checked) override {
    if (Control* c = Find(id)) c->checked = checked;
  }
  void ClearList(int id) override {
    if (Control* c = Find(id)) c->items.clear(), c->selection = -1;
  }
  void AddListItem(int id, const std::string& text) override {
    if (Control* c = Find(id)) c->items.push_back(text);
  }
  int Selection(int id) const override { return Find(id) ? Find(id)->selection : -1; }
  // An index past the end keeps the old selection; a negative one is stored, so -1 clears it.
  // Unlike Pick, this runs no kSelChanged handler.
  void SetSelection(int id, int index) override {
    Control* c = Find(id);
    if (c && index < int(c->items.size())) c->selection = index;
  }
  void EnableItem(int id, bool enable) override {
    if (Control* c = Find(id)) c->enabled = enable;
  }
  bool IsItemEnabled(int id) const override { return Find(id) && Find(id)->enabled; }
  // One handler is kept per control and event: connecting the same pair again replaces the earlier
  // one.
  void Connect(int id, ControlEvent event, std::function<void()> handler) override {
    handlers_[{id, event}] = std::move(handler);
  }
  void SetEvents(WindowEvents events) override { events_ = std::move(events); }
  void Show(bool show) override { shown_ = show; }
  bool IsShown() const override { return shown_; }
  bool IsMinimized() const override { return minimized_; }
  void Minimize() override { UserMinimizes(); }
  // Shows the window in every case, but sends SIZE_RESTORED only when it was minimized. Both flags
  // change first, so the handler sees the restored state.
  void Restore() override {
    const bool was = minimized_;
    minimized_ = false;
    shown_ = true;
    if (was && events_.size) events_.size(SIZE_RESTORED, 400, 200);
  }
  void BringToFront() override { frontmost_ = true; }
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }
  void SetIcon(HICON icon) override { icon_ = icon; }
  // Goes by the template's order, not by id, and skips disabled controls. When none qualifies, the
  // focus stays where it was.
  void FocusFirstTabStop() override {
    for (const ControlTemplate& c : template_.controls) {
      if ((c.style & kTabStop) && IsItemEnabled(c.id)) {
        focused_ = c.id;
        return;
      }
    }
  }
  void SetTimer(UINT id, UINT periodMs) override { timers_[id] = periodMs; }
  void KillTimer(UINT id) override { timers_.erase(id); }
  bool HasTimer(UINT id) const override { return timers_.count(id) != 0; }
  // The period of timer id; 0 when it does not run.
  UINT TimerPeriod(UINT id) const { return timers_.count(id) ? timers_.at(id) : 0; }
  ClientSize Client() const override { return {400, 200}; }
  void EraseBackground() override {
    if (painting_) drawn_.erased = true;
  }
  // Keeps the erased flag of the same paint: EraseBackground followed by DrawIcon at 10, 20 leaves
  // erased and icon true, x 10 and y 20.
  void DrawIcon(int x, int y, HICON) override {
    if (painting_) drawn_ = {drawn_.erased, true, x, y};
  }
  // The test's code runs where the user would act; the loop ends at once.
  void RunModalLoop() override {
    // onModal is emptied before it is called, so it serves one loop only, and the callback may set
    // a new one for the next loop.
    if (onModal) std::exchange(onModal, nullptr)(*this);
  }
  void EndModalLoop() override {}

  // Runs when the window's modal loop starts (the About box's, say).
  std::function<void(FakeDialogWindow&)> onModal;

 private:
  struct Control {
    ControlKind kind = ControlKind::kLabel;
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool tabStop = false;
    std::vector<std::string> items;
    int selection = -1;
  };
  Control* Find(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : const_cast<Control*>(&it->second);
  }
  Control& Get(int id) { return controls_.at(id); }
  void Run(int id, ControlEvent event) {
    auto it = handlers_.find({id, event});
    if (it != handlers_.end()) it->second();
  }

  // Held by reference and read again by FocusFirstTabStop, so the template must outlive the
  // window.
  const DialogTemplate& template_;
  std::map<int, Control> controls_;
  std::map<std::pair<int, ControlEvent>, std::function<void()>> handlers_;
  WindowEvents events_;
  std::map<UINT, UINT> timers_;
  std::string title_;
  HICON icon_ = nullptr;
  bool shown_ = false;
  bool minimized_ = false;
  bool frontmost_ = false;
  bool painting_ = false;
  int focused_ = -1;
  Drawn drawn_;
};

// The services outside the windows (tempDir, opened, saveRequests, savePath,
// boxes, trayAvailable) are RecordedDesktopServices'.
class FakeDesktop : public RecordedDesktopServices<Desktop> {
 public:
  struct Icon {
    HICON icon = nullptr;
    std::string tip;
    std::function<void(UINT)> mouse;
    std::vector<std::pair<std::string, std::string>> messages;  // title, text
    bool alive = true;
  };

  std::unique_ptr<DialogWindow> CreateDialogWindow(const DialogTemplate& templ,
                                                   DialogWindow*) override {
    auto window = std::make_unique<FakeDialogWindow>(templ);
    // Runs before the caller gets the window, which is the moment to set onModal. The caller owns
    // the window, so a pointer kept by the test is good only while the caller keeps it.
    if (onWindow) onWindow(*window);
    return window;
  }
  void Post(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(postedLock_);
    posted_.push_back(std::move(task));
  }
  // Runs what was posted so far, as the windows' event loop would.
  int RunPosted() {
    std::deque<std::function<void()>> tasks;
    {
      // The queue is swapped out under the lock and run without it, so a task may call Post
      // without deadlock. What it posts waits for the next call: with two tasks queued, the first
      // posting a third, this returns 2 and leaves one.
      std::lock_guard<std::mutex> lock(postedLock_);
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
    return int(tasks.size());
  }

  std::unique_ptr<NotifyIcon> AddNotifyIcon(HICON icon, const std::string& tip,
                                            std::function<void(UINT)> mouse) override {
    icons.push_back({icon, tip, std::move(mouse), {}, true});
    return std::make_unique<Handle>(*this, icons.size() - 1);
  }
  // Returns the command of the first enabled item whose text equals menuChoice, or 0 when none
  // matches or the match is disabled. menuChoice is not reset, so it also answers later menus.
  int TrackPopupMenu(const std::vector<MenuItem>& items, DialogWindow*) override {
    menus.push_back(items);
    for (const MenuItem& item : items) {
      if (item.text == menuChoice && item.enabled) return item.command;
    }
    return 0;
  }
  void OpenLogConsole(const std::string& title, DialogWindow*,
                      std::function<void()> closed) override {
    consoleTitle = title;
    consoleOpen = consoleShown = true;
    // Only stored: CloseLogConsole does not run it, so a test that plays the user closing the
    // console calls consoleClosed itself.
    consoleClosed = std::move(closed);
  }
  void CloseLogConsole() override { consoleOpen = consoleShown = false; }
  void ShowLogConsole(bool show) override { consoleShown = show; }
  bool IsLogConsoleVisible() override { return consoleShown; }
  void WhenAskedToShow(std::function<void()> raise) override { askedToShow = std::move(raise); }
  void WhenAskedToEnd(std::function<void()> end) override { askedToEnd = std::move(end); }

  // The icon alive now, or null.
  Icon* LiveIcon() {
    for (Icon& icon : icons) {
      if (icon.alive) return &icon;
    }
    return nullptr;
  }

  // Runs on every window made, before its dialog uses it.
  std::function<void(FakeDialogWindow&)> onWindow;
  std::vector<Icon> icons;  // every icon added, alive or removed
  std::vector<std::vector<MenuItem>> menus;
  std::string menuChoice;  // the item the user chooses; empty: dismisses the menu
  std::string consoleTitle;
  bool consoleOpen = false;
  bool consoleShown = false;
  std::function<void()> consoleClosed;
  std::function<void()> askedToShow;
  std::function<void()> askedToEnd;

 private:
  // Refers to its icon by index because the vector may move its elements as it grows. Destroying
  // the handle only marks the entry dead, which keeps other indices valid and lets the test still
  // read its messages. The desktop must outlive its handles.
  class Handle : public NotifyIcon {
   public:
    Handle(FakeDesktop& desktop, size_t index) : desktop_(desktop), index_(index) {}
    ~Handle() override { desktop_.icons[index_].alive = false; }
    void SetTip(const std::string& tip) override { desktop_.icons[index_].tip = tip; }
    void ShowMessage(const std::string& title, const std::string& text) override {
      desktop_.icons[index_].messages.emplace_back(title, text);
    }

   private:
    FakeDesktop& desktop_;
    size_t index_;
  };

  // Guards posted_ alone; the other recorded state has no lock here.
  std::mutex postedLock_;
  std::deque<std::function<void()>> posted_;
};
