#include "BoundedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

BoundedFile::Result failure(BoundedFile::Status status, int error = 0)
{
    BoundedFile::Result result;
    result.status = status;
    if (error)
        result.systemError = QString::fromLocal8Bit(std::strerror(error));
    return result;
}

} // namespace

BoundedFile::Result BoundedFile::read(const QString &path, qint64 cap)
{
    // Non-blocking, so that opening a FIFO with no writer returns at once;
    // it is refused below before anything is read.
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        return failure(error == ENOENT ? Status::Missing : Status::Unreadable, error);
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        return failure(Status::Unreadable, errno);
    if (!S_ISREG(info.st_mode))
        return failure(Status::NotRegular);
    if (info.st_size > cap)
        return failure(Status::TooLarge);

    Result result;
    // One byte more than the cap tells a file that grew while read.
    result.contents.resize(qsizetype(std::min<qint64>(info.st_size, cap)) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == result.contents.size()) {
            if (filled > cap)
                return failure(Status::TooLarge);
            result.contents.resize(qsizetype(std::min<qint64>(2 * filled, cap + 1)));
        }
        const ssize_t got = ::read(
            fd.get(), result.contents.data() + filled, size_t(result.contents.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failure(Status::Unreadable, errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > cap)
        return failure(Status::TooLarge);
    result.contents.truncate(filled);
    result.status = Status::Read;
    return result;
}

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
    return QCoreApplication::translate("BoundedFile", "The file '%1' could not be read: %2.")
        .arg(fileName, result.systemError);
}
