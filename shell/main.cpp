#include <QApplication>
#include <QMainWindow>
#include <QStringList>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt switches the C locale to the user's; numbers are always read and written with '.'.
    std::setlocale(LC_NUMERIC, "C");

    // The first plain argument names a file or folder to open; the viewer does not open anything yet.
    const QStringList arguments = app.arguments();
    const QString path = arguments.size() > 1 ? arguments.at(1) : QString();
    Q_UNUSED(path);

    QMainWindow frame;
    frame.setWindowTitle("KASTORIN");
    frame.resize(1200, 760);
    frame.show();
    return app.exec();
}
