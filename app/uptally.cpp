// Uptally: a logbook of when this computer was in use.
//
// A second start finds the first through its title, asks it to come back and ends without
// touching the table; the first creates its main window and runs until it is ended.
#include "app/uptally1.h"
#include "app/uptally_icon.h"
#include "app/uptally_str.h"
#include "platform/forms/application.h"
#include "platform/forms/instance.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  if (SignalRunningInstance("TApplication", UptallyStr::Title)) return 0;
  application.SetTitle(UptallyStr::Title);
  application.HelpFile = UptallyStr::HelpFile;
  application.SetIconXpm(kUptallyIconXpm);
  TForm1* form1 = nullptr;
  application.CreateForm(form1);
  application.Run();
  return 0;
}
