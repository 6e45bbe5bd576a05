/*
 * Builds the About box from its template; CDialog does the rest.
 */
#include "app/about_dlg.h"

#include "app/res/resources.h"

CAboutDlg::CAboutDlg(Desktop& desktop, CDialog* parent)
    : CDialog(desktop, AboutBoxTemplate(), parent) {}
