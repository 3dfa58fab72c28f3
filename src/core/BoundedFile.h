#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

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

    // The same for a path taken from an open folder (AT_FDCWD: the working
    // folder), into result, whose contents keep their capacity for the next
    // file. info, when given, receives the status of the file opened (valid
    // whenever the file could be opened), so that a cache can pair what was
    // read with the identity of exactly that file.
    static void readAt(
        int folder, const char *path, qint64 cap, Result &result, struct stat *info = nullptr);

    // One line for the user: what went wrong with the named file.
    static QString describe(const Result &result, const QString &fileName, qint64 cap);
};
