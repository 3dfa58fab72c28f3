// The yardstick for Ostrel's idle costs: a bare Qt tray application with a
// menu of the given number of entries, nothing else.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;
    QMenu menu;
    for (int i = 0; i < entries; ++i)
        menu.addAction(QStringLiteral("Machine %1").arg(i));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon icon { QIcon(pixmap) };
    icon.setContextMenu(&menu);
    icon.show();
    return app.exec();
}
