// The desktop program's resources as data: the two dialog templates, the
// icon and the version record.
#pragma once

#include "platform/dialog_template.h"
#include "platform/win_types.h"

const DialogTemplate& CounterDialogTemplate();  // IDD_COUNTER_DIALOG
const DialogTemplate& AboutBoxTemplate();       // IDD_ABOUTBOX
const IconResource& MainFrameIcon();            // IDR_MAINFRAME, 16 and 32 px

struct VersionRecord {
  const char* fileVersion;  // also the product version
  const char* fileDescription;
  const char* internalName;
  const char* originalFilename;
  const char* language;
};
const VersionRecord& ProgramVersion();
