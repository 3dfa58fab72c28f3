/*
 * Reads VirtualBox's XML files with pugixml and turns them into plain Machine values;
 * setSavedState() is the one method that writes. machines() walks the registry and hands each
 * entry's file to readMachineFile(), and find() then searches the resulting list. Nothing is
 * cached, so each call sees the files as they are at that moment. UUIDs go through
 * normalizedUuid() before they are stored or compared, so plain string equality is enough.
 */
#include "VBoxSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <pugixml.hpp>

namespace {
// VirtualBox ignores namespaces: compare the part after any prefix.
bool hasLocalName(const pugi::xml_node &node, const char *name)
{
    if (node.type() != pugi::node_element)
        return false;
    const char *full = node.name();
    // With no colon the whole name is compared: "vb:Machine" and "Machine" both match "Machine".
    const char *colon = std::strrchr(full, ':');
    return std::strcmp(colon ? colon + 1 : full, name) == 0;
}

pugi::xml_node firstDescendant(const pugi::xml_node &root, const char *name)
{
    // Searches at any depth in document order, without testing root itself, and gives a null node
    // when nothing matches. pugixml lets calls on a null node return empty results, which the
    // callers rely on.
    return root.find_node([name](const pugi::xml_node &node) { return hasLocalName(node, name); });
}

bool loadXml(pugi::xml_document &document, const QString &path)
{
    return document.load_file(QFile::encodeName(path).constData());
}

VBoxSettings::Machine readMachineFile(const QString &path, const QString &registryUuid)
{
    VBoxSettings::Machine machine;
    // Filled in before the file is read, so each early return below still yields a usable entry,
    // marked inaccessible and known by its registry UUID.
    machine.uuid = registryUuid;
    machine.name = QStringLiteral("<inaccessible>");
    machine.settingsFile = path;
    pugi::xml_document document;
    if (!loadXml(document, path))
        return machine;
    const pugi::xml_node element = firstDescendant(document, "Machine");
    if (!element)
        return machine;
    const QString uuid
        = VBoxSettings::normalizedUuid(QString::fromUtf8(element.attribute("uuid").value()));
    // The file's own UUID wins over the registry's when it is well-formed.
    if (!uuid.isEmpty())
        machine.uuid = uuid;
    machine.name = QString::fromUtf8(element.attribute("name").value());
    machine.accessible = true;
    // Machine files name it RemoteDisplay; the API calls it VRDEServer.
    pugi::xml_node display = firstDescendant(element, "RemoteDisplay");
    if (!display)
        display = firstDescendant(element, "VRDEServer");
    machine.remoteDisplay = display && display.attribute("enabled").as_bool();
    machine.remoteDisplayPorts = QStringLiteral("3389");
    // Without a display or a VRDEProperties element this loops over nothing and the default port
    // stays. If several TCP/Ports properties exist, the last one counts.
    for (const pugi::xml_node &property : display
                                              .find_node([](const pugi::xml_node &node) {
                                                  return hasLocalName(node, "VRDEProperties");
                                              })
                                              .children()) {
        if (hasLocalName(property, "Property")
            && std::strcmp(property.attribute("name").value(), "TCP/Ports") == 0)
            machine.remoteDisplayPorts = QString::fromUtf8(property.attribute("value").value());
    }
    return machine;
}
} // namespace

bool VBoxSettings::setSavedState(const QString &path, bool saved)
{
    pugi::xml_document document;
    if (!loadXml(document, path))
        return false;
    pugi::xml_node element = firstDescendant(document, "Machine");
    if (!element)
        return false;
    // Nothing to do when the file already agrees, and then it is not rewritten and -prev stays as
    // it was. For example, saved = true with a stateFile present compares true with true.
    if (saved == !element.attribute("stateFile").empty())
        return true;
    if (saved) {
        const QString uuid = normalizedUuid(QString::fromUtf8(element.attribute("uuid").value()));
        element.append_attribute("stateFile")
            = ("Snapshots/{" + uuid + "}.sav").toUtf8().constData();
    } else {
        element.remove_attribute("stateFile");
    }
    const QString tmp = path + QStringLiteral("-tmp");
    const QString prev = path + QStringLiteral("-prev");
    if (!document.save_file(QFile::encodeName(tmp).constData(), "  "))
        return false;
    // QFile::rename() refuses to replace an existing file, so the old -prev has to go first.
    // Moving path away likewise frees its name for the new file.
    QFile::remove(prev);
    return QFile::rename(path, prev) && QFile::rename(tmp, path);
}

QString VBoxSettings::homeFolder()
{
    const QString userHome = qEnvironmentVariable("VBOX_USER_HOME");
    if (!userHome.isEmpty())
        return userHome;
    const QString legacy = QDir::homePath() + QStringLiteral("/.VirtualBox");
    if (QFileInfo(legacy).isDir())
        return legacy;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/VirtualBox");
}

QList<VBoxSettings::Machine> VBoxSettings::machines(const QString &homeFolder)
{
    QList<Machine> result;
    pugi::xml_document document;
    if (!loadXml(document, homeFolder + QStringLiteral("/VirtualBox.xml")))
        return result;
    // Without a MachineRegistry this is a null node, whose children are none, so the result is
    // empty.
    const pugi::xml_node registry = firstDescendant(document, "MachineRegistry");
    const QDir base(homeFolder);
    for (const pugi::xml_node &entry : registry.children()) {
        if (!hasLocalName(entry, "MachineEntry"))
            continue;
        const QString uuid = normalizedUuid(QString::fromUtf8(entry.attribute("uuid").value()));
        const QString src = QString::fromUtf8(entry.attribute("src").value());
        // Both are required: the UUID identifies a machine whose file cannot be read, and src
        // locates that file.
        if (uuid.isEmpty() || src.isEmpty())
            continue;
        // A relative src is resolved against the home folder, an absolute one is kept. An
        // unreadable file still adds an entry, so the list shows inaccessible machines too.
        result.append(readMachineFile(base.absoluteFilePath(src), uuid));
    }
    return result;
}

QString VBoxSettings::settingsFileError(const QString &homeFolder)
{
    const QString path = homeFolder + QStringLiteral("/VirtualBox.xml");
    // A missing file is no error, just an installation without machines; load_file() would report
    // it as a failure.
    if (!QFileInfo::exists(path))
        return QString();
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_file(QFile::encodeName(path).constData());
    return result ? QString() : QString::fromUtf8(result.description());
}

QString VBoxSettings::normalizedUuid(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\{?([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})\\}?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

const VBoxSettings::Machine *VBoxSettings::find(
    const QList<Machine> &machines, const QString &uuidOrName)
{
    const QString uuid = normalizedUuid(uuidOrName);
    for (const Machine &machine : machines) {
        // The form of the text decides the search: anything shaped like a UUID is compared with
        // UUIDs only, never with names. Inaccessible machines are skipped by name, so their
        // placeholder "<inaccessible>" finds nothing. The first match wins, and the pointer leads
        // into the caller's list, so it lasts only while that list lives unchanged.
        if (uuid.isEmpty() ? (machine.accessible && machine.name == uuidOrName)
                           : machine.uuid == uuid)
            return &machine;
    }
    return nullptr;
}
