#include "AutostartEntry.h"

#include "BoundedFile.h"
#include "DesktopEntryQuoting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A desktop entry is a few hundred bytes; anything larger is not ours.
constexpr qint64 maxEntryBytes = 64 * 1024;

const QString Group = QStringLiteral("Desktop Entry");

// The raw values of the leading [Desktop Entry] group; nothing when the
// text is not UTF-8, another group comes first, a line is malformed or a
// key repeats.
std::optional<QHash<QString, QString>> desktopEntryGroup(const QByteArray &contents)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(contents);
    if (decoder.hasError())
        return std::nullopt;
    QHash<QString, QString> values;
    bool inGroup = false;
    bool seenGroup = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return std::nullopt;
            const bool ours = line.mid(1, line.size() - 2) == Group;
            if (!seenGroup && !ours)
                return std::nullopt;
            inGroup = ours && !seenGroup;
            seenGroup = true;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!seenGroup || equals <= 0)
            return std::nullopt;
        if (!inGroup)
            continue;
        const QString key = line.left(equals).trimmed();
        if (values.contains(key))
            return std::nullopt;
        // Spaces around '=' do not belong to the value.
        QString value = line.mid(equals + 1);
        while (value.startsWith(u' ') || value.startsWith(u'\t'))
            value.remove(0, 1);
        values.insert(key, value);
    }
    if (!seenGroup)
        return std::nullopt;
    return values;
}
} // namespace

QString AutostartEntry::entryPath()
{
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/ostrel.desktop");
}

std::optional<QByteArray> AutostartEntry::contents(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return std::nullopt; // a bare name would be looked up in PATH
    const auto exec = DesktopEntryQuoting::quoteExecArgument(path);
    if (!exec)
        return std::nullopt;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Ostrel\n"
                                        "Comment=VirtualBox machines in the tray\n"
                                        "Exec=%1\n"
                                        "Icon=ostrel\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(*exec);
    return text.toUtf8();
}

AutostartEntry::Reading AutostartEntry::read(const QByteArray &contents, const QString &path)
{
    const auto values = desktopEntryGroup(contents);
    if (!values || values->value(QStringLiteral("Type")) != QStringLiteral("Application")
        || !values->contains(QStringLiteral("Exec")))
        return {};
    const auto arguments = DesktopEntryQuoting::unquoteExec(values->value(QStringLiteral("Exec")));
    Reading reading;
    reading.runsPath = arguments && *arguments == QStringList { path };
    reading.enabled = values->value(QStringLiteral("Hidden")) != QStringLiteral("true")
        && values->value(QStringLiteral("X-GNOME-Autostart-enabled")) != QStringLiteral("false");
    return reading;
}

bool AutostartEntry::isLoginItem(const QString &path)
{
    // A FIFO or device put there must not hang the helper.
    const BoundedFile::Result file = BoundedFile::read(entryPath(), maxEntryBytes);
    if (file.status != BoundedFile::Status::Read)
        return false;
    const Reading reading = read(file.contents, path);
    return reading.runsPath && reading.enabled;
}

bool AutostartEntry::set(const QString &path)
{
    const auto text = contents(path);
    if (!text)
        return false;
    const QString target = entryPath();
    if (!QDir().mkpath(QFileInfo(target).path()))
        return false;
    // A save writes through a link: only to a regular file. Anything else
    // there (a FIFO, a link to a device) is replaced, never written into.
    const QByteArray name = QFile::encodeName(target);
    struct stat link;
    if (::lstat(name.constData(), &link) == 0) {
        struct stat info;
        const bool regular = ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode);
        if (!regular && (S_ISDIR(link.st_mode) || ::unlink(name.constData()) != 0))
            return false;
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(*text) != text->size())
        return false;
    return file.commit();
}

bool AutostartEntry::unset(const QString &path)
{
    const BoundedFile::Result file = BoundedFile::read(entryPath(), maxEntryBytes);
    switch (file.status) {
    case BoundedFile::Status::Missing:
    case BoundedFile::Status::NotRegular: // no entry we could have written
    case BoundedFile::Status::TooLarge:
        return true;
    case BoundedFile::Status::Unreadable:
        return false;
    case BoundedFile::Status::Read:
        break;
    }
    return !read(file.contents, path).runsPath || QFile::remove(entryPath());
}
