#pragma once

#include <QDir>
#include <QFile>
#include <QtTest>
#include <sys/stat.h>

// Puts at path something a reader must refuse at once: "fifo", "device" (a
// link to /dev/zero: only ever read it), "folder", "sparse" (2 GB, a hole
// that costs no disk), "loop" (a link to itself) or "unreadable".
inline void makeHostileFile(const QString &kind, const QString &path)
{
    QFile::remove(path);
    const QByteArray name = QFile::encodeName(path);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (kind == "device") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "sparse") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(2) << 30));
    } else if (kind == "loop") {
        QVERIFY(QFile::link(path, path));
    } else if (kind == "unreadable") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<VirtualBox/>");
        file.close();
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    }
}
