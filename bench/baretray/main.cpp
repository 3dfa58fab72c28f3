// The yardstick for Ostrel: a bare Qt tray application with a menu of the
// given number of entries, each with an icon (as Ostrel's machine entries
// have), nothing else.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int entries = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;
    QPixmap entryPixmap(16, 16);
    entryPixmap.fill(Qt::transparent);
    {
        QPainter painter(&entryPixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::darkGreen);
        painter.drawEllipse(2, 2, 12, 12);
    }
    const QIcon entryIcon(entryPixmap);
    QMenu menu;
    for (int i = 0; i < entries; ++i)
        menu.addAction(entryIcon, QStringLiteral("Machine %1").arg(i));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon icon { QIcon(pixmap) };
    icon.setContextMenu(&menu);
    icon.show();
    return app.exec();
}
