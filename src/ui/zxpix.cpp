// zxpix: the desktop window that turns ZX Spectrum screen files into images.
#include <QApplication>

#include "Program.h"
#include "jpegoptions.h"
#include "main.h"
#include "pngoptions.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QLatin1String(zxpix::kProgramTitle));
  QApplication::setApplicationVersion(QLatin1String(ZXPIX_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("zxpix"));
  QApplication::setWindowIcon(zxpix::ProgramIcon());

  zxpix::TForm1 form1;
  zxpix::TForm2 form2(&form1);
  zxpix::TForm3 form3(&form1);
  form1.SetOptionDialogs(&form2, &form3);

  form1.show();
  return QApplication::exec();
}
