#pragma once

#include <QByteArray>
#include <QString>

// Reads a file that someone else names (VirtualBox's settings, an autostart
// entry) without ever blocking or filling memory: only a regular file is
// read, and only up to a cap. A FIFO, device or folder fails at once.
class BoundedFile
{
public:
    enum class Status { Read, Missing, NotRegular, TooLarge, Unreadable };

    struct Result
    {
        Status status = Status::Unreadable;
        QByteArray contents;
        QString systemError; // what the system said, for Unreadable
    };

    static Result read(const QString &path, qint64 cap);

    // One line for the user: what went wrong with the named file.
    static QString describe(const Result &result, const QString &fileName, qint64 cap);
};
