// The desktop program's resources as data: the two dialog templates, the
// icon, the About string and the version record.
#pragma once

#include "platform/qt/dialog_template.h"
#include "platform/qt/icon.h"

const DialogTemplate& CounterDialogTemplate();  // IDD_COUNTER_DIALOG
const DialogTemplate& AboutBoxTemplate();       // IDD_ABOUTBOX
const IconResource& MainFrameIcon();            // IDR_MAINFRAME, 16 and 32 px
const char* AboutBoxString();                   // IDS_ABOUTBOX

struct VersionRecord {
  const char* fileVersion;  // also the product version
  const char* fileDescription;
  const char* internalName;
  const char* originalFilename;
  const char* language;
};
const VersionRecord& ProgramVersion();
