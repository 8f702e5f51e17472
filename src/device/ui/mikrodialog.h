// The device dialog: its buttons start the four exchanges with the thermostat, the
// temperature read-out switch and the serial configuration.
#pragma once

#include <string_view>

#include "device/protocol.h"
#include "tv/window.h"
#include "ui/commands.h"

class mikroDialog : public TDialog {
 public:
  // The dialog's exchanges run on driver, which must outlive it.
  mikroDialog(const TRect& r, std::string_view title, device::Driver& driver);
  ~mikroDialog() override = default;
  // Acts on the device commands and clears every event, so nothing that reaches the
  // dialog goes further (F3, F6 and F10 do nothing while it is open).
  void handleEvent(TEvent& event) override;

  // Read exchange: 0 when the settings and the device clock were taken over, -1 when
  // not; either way a box has told the user.
  int readmikro();
  void writesetting();
  void writetime();
  // Read exchange followed by the device time; always 0.
  int readtime();
  // Sends the frame in bank; 0 when the device acknowledged it.
  int write();
  void saveConfig();

  device::Bank bank;

 private:
  device::Driver& driver_;
};

// Adds the dialog's seven buttons; the dialog opens focused on the first.
void insertDeviceButtons(mikroDialog* d);
