// Resource and control ids of the Windows dialog, shared by the resource script and the code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_DOVREL_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_SOURCE_BROWSE 1000
#define IDC_OUTPUT_BROWSE 1001
#define IDC_MAKE 1003
#define IDC_SIZE_LIST 1004
#define IDC_CHECKSUM 1006
#define IDC_LABEL 1007
#define IDC_OFFSET 1008
// The strip below the buttons that the first build adds; not in the template.
#define IDC_PROGRESS_BAR 1010
#define IDC_PROGRESS_TEXT 1011
#define IDC_RESULT_TEXT 1012
// The "..." buttons of the two browse fields, made with the fields; not in the template.
#define IDC_SOURCE_BROWSE_BUTTON 1013
#define IDC_OUTPUT_BROWSE_BUTTON 1014

// System-menu command of the about box; system commands keep their low four bits free.
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
