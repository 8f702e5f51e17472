// The program's command numbers and help contexts, shared by the application object and
// every dialog. The framework's standard commands (cmOK, cmCancel, ...) are in tv/types.h.
#pragma once

#include "tv/types.h"

constexpr ushort cmMikro = 100;      // status line F6, menu item "Mikrogép": device dialog
constexpr ushort cmFile = 102;       // control panel: file operations
constexpr ushort cmZone1 = 105;      // control panel: day zone
constexpr ushort cmZone2 = 106;      // control panel: night zone
constexpr ushort cmDatatolt = 110;   // device dialog: read the settings
constexpr ushort cmOraallit = 111;   // device dialog: send the PC time
constexpr ushort cmOraolvas = 112;   // device dialog: read and show the device time
constexpr ushort cmDataallit = 113;  // device dialog: upload the settings
constexpr ushort cmAdatok = 115;     // status line F3, menu item "Adatok": control panel
constexpr ushort cmHom = 116;        // device dialog: temperature read-out switch
constexpr ushort cmKonfig = 117;     // device dialog: serial configuration
constexpr ushort cmKilep = 120;      // status line F10, menu item "Kilepes": exit flow

constexpr ushort hcAbout = 3;  // the control panel as a whole
constexpr ushort hcSysreq = 4;
constexpr ushort hcAdatok = 5;
constexpr ushort hcBeallit = 6;  // the control panel's zone buttons
constexpr ushort hcKonfig = 7;   // the serial configuration dialog
constexpr ushort hcMikro = 8;    // the device dialog and its buttons
