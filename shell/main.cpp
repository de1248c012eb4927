#include <QApplication>
#include <QMainWindow>
#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt switches the C locale to the user's; numbers are always read and written with '.'.
    std::setlocale(LC_NUMERIC, "C");
    QMainWindow frame;
    frame.setWindowTitle("KASTORIN");
    frame.resize(1200, 760);
    frame.show();
    return app.exec();
}
