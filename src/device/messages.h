// What the device exchanges tell the user, line by line as the message boxes show them
// (UTF-8). The device dialog boxes them; the command line prints them on one line.
#pragma once

#include <string_view>

namespace device::messages {

inline constexpr std::string_view userBreak[] = {" Kezelői leállítás !!!"};
inline constexpr std::string_view timeout[] = {" Timeout!", " Ellenőrizze a helyes öszzeköttetést!"};
inline constexpr std::string_view transferError[] = {"Hiba történt az adatátvitel során "};
inline constexpr std::string_view readDone[] = {"Adatok letöltve"};
inline constexpr std::string_view noConnection[] = {"Nincs kapcsolat a mikrogeppel"};
inline constexpr std::string_view settingsUploaded[] = {"Beállítási adatok feltöltve"};
inline constexpr std::string_view clockUploaded[] = {"Idő és dátum feltöltve"};
// Heads the port, its path and the reason.
inline constexpr std::string_view portUnusable = "A soros port nem használható:";
// Followed by the device's hour and minute.
inline constexpr std::string_view deviceTime = "Pontos idő : ";

}  // namespace device::messages
