/*
 * Offers saving and loading of the settings and carries out both, each ending in a message box
 * except where a load is cancelled or succeeds. Saving writes the working record under today's
 * name; loading replaces the working record and its second copy together.
 */
#include "files/ui/file_operations.h"

#include "files/datafile.h"
#include "platform/codepage.h"
#include "settings/store.h"
#include "tv/controls.h"
#include "tv/filedialog.h"
#include "tv/msgbox.h"
#include "tv/program.h"

std::string fileName;

namespace {

constexpr ushort kErrorBox = mfError | mfOKButton;                // 1025
constexpr ushort kConfirmationBox = mfConfirmation | mfOKButton;  // 1027

}  // namespace

TDialog* fileDialog() {
  auto* d = new TDialog(TRect(37, 13, 77, 21), platform::toCp("File műveletek"));
  d->flags = 0;
  d->insert(new TButton(TRect(3, 1, 37, 3), platform::toCp("Beállítás lemezre ~i~rása"), cmYes, bfNormal));
  d->insert(new TButton(TRect(3, 3, 37, 5), platform::toCp("Beállítás be~o~lvasása lemezröl"), cmNo, bfNormal));
  d->insert(new TButton(TRect(3, 5, 37, 7), platform::toCp("Vissza"), cmCancel, bfNormal));
  return d;
}

namespace files::ui {

bool saveSettings() {
  // The name holds only the date, so a second save on the same day replaces the first.
  const std::string name = dataFileName(TProgram::application->clock().localTime());
  const platform::Error error = saveDataFile(name, *stp);
  // A box that says "saved" only after the whole file is on disk.
  if (!error)
    messageBox(savedText(), kConfirmationBox);
  else
    messageBox(saveFailedText(error), kErrorBox);
  return !error;
}

bool loadSettings() {
  auto* dialog = new TFileDialog("*.DAT", platform::toCp("File megnyitás"), platform::toCp("~N~év"), fdOpenButton, 0);
  auto* accepted = static_cast<TFileDialog*>(TProgram::application->validView(dialog));
  if (!accepted) return false;
  {
    // The inner block ends the dialog's use before the file is read; the name is copied out first,
    // and fileName keeps it even if loading then fails.
    TDisposer dispose(accepted);
    if (TProgram::deskTop->execView(accepted) == cmCancel) return false;
    fileName = accepted->getFileName();
  }

  // Loading goes into a local copy, so a failed read leaves both shared records as they were.
  sets loaded = *stp;
  const platform::Error why = loadDataFile(fileName, loaded);
  if (why) {
    messageBox(loadFailedText(why), kErrorBox);
    return false;
  }
  *stp = loaded;
  *stpm = loaded;
  return true;
}

}  // namespace files::ui
