/*
 * Runs a dialog only after validView accepts it, with a scope guard covering the run and the
 * read-back.
 */
#include "tv/execdialog.h"

#include "tv/program.h"

ushort execDialog(TDialog* d, void* data) {
  TView* p = TProgram::application ? TProgram::application->validView(d) : nullptr;
  if (!p) return cmCancel;
  TDisposer dispose(p);
  if (data) p->setData(data);
  ushort result = TProgram::deskTop->execView(p);
  if (result != cmCancel && data) p->getData(data);
  return result;
}
