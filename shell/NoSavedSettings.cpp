#include "shell/NoSavedSettings.h"

#include <QSettings>
#include <QString>

void KeepNoSettings()
{
    // Nothing, not even root, can make a folder inside /dev/null.
    const QString nowhere = QStringLiteral("/dev/null/kastorin");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}
