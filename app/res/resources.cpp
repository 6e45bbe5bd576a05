/*
 * Holds the program's dialogs, icon and version record as constant tables. Each function builds
 * its table in a local static on the first call and returns a reference to that same object every
 * time, so callers may keep its address. Nothing here draws or handles input: controls and
 * accelerator keys carry only command numbers, which the dialog code ties to handlers.
 */
#include "app/res/resources.h"

#include "app/resource.h"

namespace {

using K = ControlKind;

}  // namespace

// Each control gives its left, top, width and height after its text. The margin is 7 units: the
// last button ends at 223 + 66 = 289, which is 296 - 7, so widening one button means moving its
// neighbours. Controls numbered -1 share that number and cannot be told apart by it. F5 and Ctrl+S
// reuse their buttons' numbers, while F1, F2 and Shift+F5 send commands that have no control here.
const DialogTemplate& CounterDialogTemplate() {
  static const DialogTemplate templ{
      IDD_COUNTER_DIALOG,
      296,
      119,
      "Velmora06Counter",
      "MS Shell Dlg",
      8,
      kMinimizeBox | kTaskBarButton,
      {
          {IDC_DATE_LABEL, K::kLabel, "Date:", 7, 9, 19, 8, 0},
          {IDC_DATE, K::kEdit, "", 29, 7, 66, 12, kTabStop},
          {IDC_RELOAD_NOW, K::kPushButton, "Reload now", 79, 99, 66, 13, kTabStop},
          {IDC_MAX_NAMES_LABEL, K::kLabel, "Max characters per vote:", 105, 9, 82, 8, 0},
          {IDC_MAX_NAMES, K::kEdit, "", 193, 7, 66, 12, kTabStop},
          {IDC_VIEW_RANKLIST, K::kPushButton, "View HTML ranklist", 151, 99, 66, 13, kTabStop},
          {-1, K::kGroupBox, "Options", 7, 24, 282, 71, 0},
          {-1, K::kLabel, "for new and two latest threads.", 157, 35, 106, 8, 0},
          {-1, K::kLabel, "Auto reload:", 15, 35, 43, 8, 0},
          {IDC_NEW_INTERVAL, K::kDropDownList, "", 97, 33, 51, 54, kTabStop},
          {-1, K::kLabel, "for old threads.", 157, 51, 106, 8, 0},
          {IDC_OLD_INTERVAL, K::kDropDownList, "", 97, 49, 51, 54, kTabStop},
          {IDC_AUTO_RELOAD_NEW, K::kCheckBox, "Every", 61, 35, 33, 9, kTabStop},
          {IDC_AUTO_RELOAD_OLD, K::kCheckBox, "Every", 61, 51, 33, 9, kTabStop},
          {IDC_TOGGLE_CONSOLE, K::kPushButton, "Hide/Show console", 7, 99, 66, 13, kTabStop},
          {IDC_USE_NAME_LIST, K::kCheckBox, "Use namelist to filter votes", 19, 66, 102, 8,
           kTabStop},
          {IDC_SAVE_RANKLIST, K::kPushButton, "Save ranklist...", 223, 99, 66, 13, kTabStop},
          {IDC_USE_PROXY, K::kCheckBox, "Use HTTP proxy:", 19, 79, 70, 8, kTabStop},
          {IDC_PROXY, K::kEdit, "", 91, 77, 169, 12, kTabStop},
      },
      {{AcceleratorKey::kF1, ID_HELP},
       {AcceleratorKey::kF2, ID_VIEW_AUDIT_PAGE},
       {AcceleratorKey::kF5, IDC_RELOAD_NOW},
       {AcceleratorKey::kShiftF5, ID_STOP_RELOAD},
       {AcceleratorKey::kCtrlS, IDC_SAVE_RANKLIST}}};
  return templ;
}

// The icon entry keeps a pointer to the object MainFrameIcon returns, which must therefore stay a
// static and never become a temporary.
const DialogTemplate& AboutBoxTemplate() {
  // The icon control shows the program's one icon.
  static const DialogTemplate templ{
      IDD_ABOUTBOX,
      235,
      55,
      "About Velmora06Counter",
      "MS Shell Dlg",
      8,
      0,
      {
          {-1, K::kIcon, "", 11, 17, 20, 20, 0, &MainFrameIcon()},
          {-1, K::kLabel, "Velmora06Counter Version 1.0", 40, 10, 119, 8, kNoPrefix},
          {-1, K::kLabel, "Copyright (C) 2006", 40, 25, 119, 8, 0},
          {IDOK, K::kPushButton, "OK", 178, 7, 50, 16, kTabStop | kDefault},
      },
      {}};
  return templ;
}

const IconResource& MainFrameIcon() {
  static const IconResource icon{
      IDR_MAINFRAME,
      {":/velmora/icons/velmora06counter-16.png", ":/velmora/icons/velmora06counter-32.png"}};
  return icon;
}

// The strings fill the fields by position and share one type, so reordering VersionRecord would
// still compile but mix them up.
const VersionRecord& ProgramVersion() {
  static const VersionRecord record{"1.0.0.1", "Velmora 2006 Vote Counter", "Velmora06Counter",
                                    "Velmora06Counter", "English (United States)"};
  return record;
}
