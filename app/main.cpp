#include "shell/PlaceholderWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorelRuduzova"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vorel Ruduzova"));
    PlaceholderWindow window;
    window.show();
    return app.exec();
}
