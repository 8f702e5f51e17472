// The application object: start-up, the event filter and help, command dispatch, the
// exit flow and the idle step.
#pragma once

#include <string>

#include "tv/program.h"
#include "tv/window.h"
#include "ui/commands.h"

namespace device {
class Driver;
}

class TInfoView;
class TClockView;
class mikroDialog;
struct hDialogData;

class TMyApp : public TApplication {
 public:
  // The whole start-up: defaults, configuration, panel, clock, about box, first read.
  // The driver is the program's serial line for as long as the application lives.
  TMyApp(TPlatform& platform, device::Driver& driver);
  ~TMyApp() override;

  void getEvent(TEvent& event) override;
  void handleEvent(TEvent& event) override;
  void idle() override;

  static TStatusLine* initStatusLine(TRect r);
  static TMenuBar* initMenuBar(TRect r);
  static TDeskTop* initDeskTop(TRect r);

  static void initdata(unsigned char* datas);
  static unsigned char hex(unsigned char d);
  static unsigned char dec(unsigned char d);

  void myDialog();
  void checkzone1();
  void checkzone2();
  static int calcData1(hDialogData* data);
  static int calcData2(hDialogData* data);
  void mikrokontrol();
  // Saves the working settings to today's data file; false when it could not be saved.
  bool savedata();
  void loaddata();
  void loadConfig();

  TClockView* clock = nullptr;
  TInfoView* info = nullptr;
  mikroDialog* mikrod = nullptr;
  device::Driver& driver;

  static Boolean helpInUse;

 private:
  void exitFlow();
  void showHelp();
  // Once, after writing the trace failed: a box that says so and why.
  void warnOfTraceFailure();
  // Start-up steps and command handlers whose work lies in the subsystems.
  void startSettings();
  void createViews();
  void showPanel();
  void readDeviceAtStart();
  void updateClock();
  void closePanel();
  // After a path that changed stp: the panel and the zone text forms follow it.
  void settingsChanged();
  void fileOperations();
};

// The help file F1 opens: HOMHELP.HLP in the working directory when there is an entry of
// that name (a damaged one gives the error box, not another file); else the installed
// one, found from the directory of the running program (bin/ -> share/lumvera/), so an
// unpacked or relocated tree finds its own.
std::string helpFilePath(const std::string& programDirectory);

// The exit question, the save question and the about box, built but not run.
TDialog* kilepDialog();
TDialog* mentesDialog();
TDialog* Tarnavik();
