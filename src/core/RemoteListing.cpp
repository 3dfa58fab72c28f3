/*
 * Turns the tool's printed text into machines and a port, without keeping any state. Lines that
 * don't fit are passed over rather than failing the whole text, and a carriage return at a line's
 * end is dropped first.
 */
#include "RemoteListing.h"

#include "RunningMachines.h"

#include <QStringList>

QList<RemoteListing::Machine> RemoteListing::parseVms(const QString &listVms)
{
    QList<Machine> machines;
    const QStringList lines = listVms.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype split = line.lastIndexOf(QLatin1String(" {"));
        if (split < 2 || !line.startsWith(QLatin1Char('"'))
            || line.at(split - 1) != QLatin1Char('"') || !line.endsWith(QLatin1Char('}')))
            continue;
        // For `"a" {uuid}` the split is at 3: the UUID starts at 5 and has 42 - 3 - 3 = 36
        // characters, and the name is the 1 character after the opening quote.
        const QString uuid = line.mid(split + 2, line.size() - split - 3);
        if (!RunningMachines::isUuid(uuid))
            continue;
        machines.append({ line.mid(1, split - 2), uuid.toLower() });
    }
    return machines;
}

std::optional<int> RemoteListing::remoteDesktopPort(const QString &showvminfoMachineReadable)
{
    bool enabled = false;
    std::optional<int> port;
    const QStringList lines = showvminfoMachineReadable.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The last line of a key wins: VirtualBox prints the name (which may
        // hold anything) before these.
        if (line.startsWith(QLatin1String("vrde="))) {
            enabled = line == QLatin1String("vrde=\"on\"");
        } else if (line.startsWith(QLatin1String("vrdeport="))) {
            bool ok = false;
            const int number = line.mid(9).toInt(&ok);
            // A number out of range also clears a port read earlier: -1 leaves none.
            port = ok && number >= 1 && number <= 65535 ? std::optional<int>(number) : std::nullopt;
        }
    }
    return enabled ? port : std::nullopt;
}
