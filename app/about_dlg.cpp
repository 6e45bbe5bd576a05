#include "app/about_dlg.h"

#include "app/res/resources.h"

CAboutDlg::CAboutDlg(CDialog* parent) : CDialog(AboutBoxTemplate(), parent) {}
