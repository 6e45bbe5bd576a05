/*
 * Runs the counter's dialog from a local object, so its session and worker end with InitInstance.
 */
#include "app/counter_app.h"

#include "app/about_dlg.h"
#include "app/counter_dlg.h"
#include "archive/count_recording.h"

BOOL CCounterApp::InitInstance() {
  CCounterDlg dialog(*m_pDesktop, m_env);
  dialog.SetInstanceNumber(m_instanceNumber);
  if (!m_archivePath.empty()) {
    // Set before DoModal, so the first reload's count is archived too.
    dialog.session().SetLoadRecorder(
        ArchiveRecorder(m_archivePath, "Velmora06Counter", m_env.boardAddress));
  }
  m_pMainWnd = &dialog;
  dialog.DoModal();
  // Cleared while dialog still exists, so OnHelp can't pass a dangling parent.
  m_pMainWnd = nullptr;
  return FALSE;
}

void CCounterApp::OnHelp() {
  if (!m_pDesktop) return;
  CAboutDlg about(*m_pDesktop, m_pMainWnd);
  about.DoModal();
}
