/*
 * Matches the words of an os-release text against known system families to pick one translated
 * installation line, and builds the note that names a missing settings file. The text and the
 * finished hint both come in as arguments, so nothing here reads the system itself.
 */
#include "InstallHint.h"

#include "DisplayText.h"

#include <QList>

namespace {
// The words of ID and ID_LIKE, without quotes.
QList<QByteArray> systemFamily(const QByteArray &osRelease)
{
    QList<QByteArray> words;
    for (const QByteArray &line : osRelease.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        // The whole key is compared, so VERSION_ID or VARIANT_ID is not taken for ID.
        const QByteArray key = line.left(equals).trimmed();
        if (key != "ID" && key != "ID_LIKE")
            continue;
        QByteArray value = line.mid(equals + 1).trimmed();
        // ID_LIKE="rhel fedora" loses its quotes and gives the two words rhel and fedora.
        value.replace('"', QByteArray()).replace('\'', QByteArray());
        for (const QByteArray &word : value.split(' ')) {
            if (!word.isEmpty())
                words << word.toLower();
        }
    }
    return words;
}
} // namespace

QString InstallHint::forOsRelease(const QByteArray &osRelease)
{
    // Whole words are compared, so a derivative whose own ID is unknown here, such as ID=linuxmint
    // with ID_LIKE="ubuntu debian", still gets its parent's line through ID_LIKE.
    const QList<QByteArray> family = systemFamily(osRelease);
    if (family.contains("debian") || family.contains("ubuntu"))
        return tr("On Debian and Ubuntu, install VirtualBox with Oracle's .deb package or "
                  "repository from the VirtualBox website.");
    if (family.contains("fedora") || family.contains("rhel"))
        return tr("On Fedora and Red Hat systems, install VirtualBox from RPM Fusion or with "
                  "Oracle's package from the VirtualBox website.");
    if (family.contains("suse") || family.contains("opensuse"))
        return tr("On openSUSE, install VirtualBox with: zypper install virtualbox");
    if (family.contains("arch"))
        return tr("On Arch Linux, install VirtualBox with: pacman -S virtualbox");
    return tr("Install VirtualBox from your system's packages or from the VirtualBox website.");
}

QString InstallHint::missingFileNote(
    const QString &path, bool isGlobalSettingsFile, const QString &installHint)
{
    QString note = QStringLiteral("\n\n")
        + tr("Ostrel looked for %1.").arg(DisplayText::shown(path, DisplayText::Use::Path));
    // A missing file of a single machine gets its path only, without the installation advice.
    if (isGlobalSettingsFile) {
        note += QLatin1Char('\n')
            + tr("If VirtualBox is installed, start it once so that it makes this file.")
            + QLatin1Char('\n') + installHint;
    }
    return note;
}
