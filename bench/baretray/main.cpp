// The yardstick for Ostrel: a bare Qt tray application with a menu of the
// given number of entries, each with an icon (as Ostrel's machine entries
// have), nothing else.
//
// baretray COUNT [fonts] [window] [layout]: what to do ahead, before any
// click, so that a first opening can be compared with a program that did
// the same at its start:
//   fonts   elides each entry's title to fifty average characters of the
//           menu's font, as a program does that keeps long names short:
//           that loads the font database and the menu's font;
//   window  makes the menu's native window (winId());
//   layout  polishes the menu and sizes it (ensurePolished(), adjustSize()).
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    const int entries = args.size() > 1 ? args.at(1).toInt() : 10;
    const bool fontsAhead = args.contains(QStringLiteral("fonts"));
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
    for (int i = 0; i < entries; ++i) {
        QString title = QStringLiteral("Machine %1").arg(i);
        if (fontsAhead) {
            const QFontMetrics metrics(QApplication::font("QMenu"));
            title = metrics.elidedText(title, Qt::ElideMiddle, metrics.averageCharWidth() * 50);
        }
        menu.addAction(entryIcon, title);
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    if (args.contains(QStringLiteral("window")))
        menu.winId();
    if (args.contains(QStringLiteral("layout"))) {
        menu.ensurePolished();
        menu.adjustSize();
    }
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon icon { QIcon(pixmap) };
    icon.setContextMenu(&menu);
    icon.show();
    return app.exec();
}
