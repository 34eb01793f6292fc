// Resource and control numbers of the Windows window, shared by the resource
// script, the windows and their tests.
#pragma once

#define IDI_SLIVERTON 1

// Pictures, stored as PNG.
#define IDP_GLYPH_OK 101
#define IDP_GLYPH_CANCEL 102
#define IDP_GLYPH_OPEN 103
#define IDP_GLYPH_ABOUT 104
#define IDP_BANNER_GLIM 105
#define IDP_BANNER_TARN 106
#define IDP_BADGE 107
#define IDP_ICON_32 108

// The main window's controls. 1 and 2 are the dialog manager's OK and Cancel
// commands (Enter and Esc), which no control here answers to.
#define IDC_LABEL1 1001
#define IDC_LABEL2 1002
#define IDC_LABEL3 1003
#define IDC_LABEL4 1004
#define IDC_LABEL5 1005
#define IDC_LABEL7 1007
#define IDC_SBTOK 1010
#define IDC_SBTFILESELECT 1011
#define IDC_SBTABOUT 1012
#define IDC_SBTCANCEL 1013
#define IDC_ADIMGGLIM 1020
#define IDC_ADIMGTARN 1021
#define IDC_EDSRCFILE 1030
#define IDC_EDDESTFILE 1031
#define IDC_SPE1 1032
#define IDC_SPE2 1033
#define IDC_PBAR 1040

// The About window's.
#define IDC_ABOUT_LABEL1 1101
#define IDC_ABOUT_LBLV 1102
#define IDC_ABOUT_LBLC 1103
#define IDC_ABOUT_LABEL3 1104
#define IDC_ABOUT_LABEL5 1105
#define IDC_ABOUT_LABEL6 1106
#define IDC_ABOUT_LBLURL 1107
#define IDC_ABOUT_LBLMAIL 1108
#define IDC_ABOUT_IMGBADGE 1109
#define IDC_ABOUT_SBTOK 1110
#define IDC_ABOUT_LABEL2 1111
#define IDC_ABOUT_IMAGE1 1112
