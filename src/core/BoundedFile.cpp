/*
 * Opens a path once, checks the descriptor it got and reads from that same descriptor, so the
 * outcome is either the whole file or a status with empty contents. read() wraps readAt(), which
 * does the work in the caller's buffer; fail() sets each failed outcome, and describe() words it
 * for the user.
 */
#include "BoundedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the file on each way out of readAt(). A copy would close the same number twice, so
// copying is deleted.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Empties contents, so a partly read file never reaches the caller. error is an errno value; 0
// leaves no system text.
void fail(BoundedFile::Result &result, BoundedFile::Status status, int error = 0)
{
    result.status = status;
    result.contents.clear();
    result.systemError = error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

} // namespace

BoundedFile::Result BoundedFile::read(const QString &path, qint64 cap)
{
    Result result;
    readAt(AT_FDCWD, QFile::encodeName(path).constData(), cap, result);
    return result;
}

void BoundedFile::readAt(
    int folder, const char *path, qint64 cap, Result &result, struct stat *info)
{
    // Non-blocking, so that opening a FIFO with no writer returns at once;
    // it is refused below before anything is read.
    const Descriptor fd(::openat(folder, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // A link whose target is gone gives ENOENT too and counts as Missing; a refused permission
        // is Unreadable.
        const int error = errno;
        return fail(result, error == ENOENT ? Status::Missing : Status::Unreadable, error);
    }
    // The status comes from the descriptor, not the path, so a file swapped in after the open
    // cannot be mistaken for this one. The caller's info is filled before the checks below and
    // holds for refused files too.
    struct stat own;
    struct stat &status = info ? *info : own;
    if (::fstat(fd.get(), &status) != 0)
        return fail(result, Status::Unreadable, errno);
    if (!S_ISREG(status.st_mode))
        return fail(result, Status::NotRegular);
    if (status.st_size > cap)
        return fail(result, Status::TooLarge);

    // One byte more than the size tells a file that grew while read. The
    // buffer is only resized: its earlier capacity serves again.
    QByteArray &contents = result.contents;
    // A file of 100 bytes gets 101, so the end is seen without growing. An empty file gets 1,
    // since a read of 0 bytes would look like the end.
    contents.resize(qsizetype(std::min<qint64>(status.st_size, cap)) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == contents.size()) {
            if (filled > cap)
                return fail(result, Status::TooLarge);
            // With a cap of 1000, a full buffer of 601 grows to 1001, not 1202; once 1001 bytes
            // are in, the file is too large.
            contents.resize(qsizetype(std::min<qint64>(2 * filled, cap + 1)));
        }
        const ssize_t got
            = ::read(fd.get(), contents.data() + filled, size_t(contents.size() - filled));
        // A signal came before any byte did: the same read is tried again.
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(result, Status::Unreadable, errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > cap)
        return fail(result, Status::TooLarge);
    contents.truncate(filled);
    result.status = Status::Read;
    result.systemError.clear();
}

// cap must be the one used for reading; it is shown in whole megabytes, 5242880 as 5.
QString BoundedFile::describe(const Result &result, const QString &fileName, qint64 cap)
{
    switch (result.status) {
    case Status::Read:
        return QString();
    case Status::Missing:
        return QCoreApplication::translate("BoundedFile", "The file '%1' does not exist.")
            .arg(fileName);
    case Status::NotRegular:
        return QCoreApplication::translate("BoundedFile", "'%1' is not a regular file.")
            .arg(fileName);
    case Status::TooLarge:
        return QCoreApplication::translate("BoundedFile", "The file '%1' is larger than %2 MB.")
            .arg(fileName)
            .arg(cap / (1024 * 1024));
    case Status::Unreadable:
        break;
    }
    if (result.systemError.isEmpty())
        return QCoreApplication::translate("BoundedFile", "The file '%1' could not be read.")
            .arg(fileName);
    // Both texts go in with one call, so a "%2" inside the file name is not replaced.
    return QCoreApplication::translate("BoundedFile", "The file '%1' could not be read: %2.")
        .arg(fileName, result.systemError);
}
