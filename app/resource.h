// Identifiers of the desktop program's resources, dialog templates, controls
// and commands.
#pragma once

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_COUNTER_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;

constexpr int IDC_DATE = 1002;
constexpr int IDC_DATE_LABEL = 1004;
constexpr int IDC_NEW_INTERVAL = 1007;
constexpr int IDC_RELOAD_NOW = 1008;
constexpr int IDC_VIEW_RANKLIST = 1009;
constexpr int IDC_MAX_NAMES_LABEL = 1010;
constexpr int IDC_MAX_NAMES = 1011;
constexpr int IDC_OLD_INTERVAL = 1012;
constexpr int IDC_AUTO_RELOAD_NEW = 1013;
constexpr int IDC_AUTO_RELOAD_OLD = 1014;
constexpr int IDC_TOGGLE_CONSOLE = 1015;
constexpr int IDC_USE_NAME_LIST = 1016;
constexpr int IDC_USE_PROXY = 1017;
constexpr int IDC_SAVE_RANKLIST = 1018;
constexpr int IDC_PROXY = 1019;

// The window menu's About command (nothing in the program sends it; F1 opens
// the About box through the Help command).
constexpr unsigned IDM_ABOUTBOX = 0x0010;
// The tray menu's "Close": a command of its own, apart from OK and Cancel.
constexpr int ID_TRAY_CLOSE = 32771;
// The audit page of the snapshot: the tray menu's "View audit page" and F2.
constexpr int ID_VIEW_AUDIT_PAGE = 32772;
// Stops the running reload: the tray menu's "Stop reload" and Shift+F5.
constexpr int ID_STOP_RELOAD = 32773;
