#include "VirtualBoxSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <pugixml.hpp>

namespace {

// Machine entries and the machine element are looked up with the same paths
// VirtualBox's own files use, from the document's root.
const pugi::xpath_query &registryQuery()
{
    static const pugi::xpath_query query("/VirtualBox/Global/MachineRegistry/MachineEntry");
    return query;
}

const pugi::xpath_query &machineQuery()
{
    static const pugi::xpath_query query("/VirtualBox/Machine");
    return query;
}

QString fromUtf8(const pugi::char_t *text)
{
    return QString::fromUtf8(text);
}

// Parses the file into document, or gives the error to report.
std::optional<LoadError> loadDocument(const QString &path, pugi::xml_document &document)
{
    const QFileInfo info(path);
    if (!info.exists())
        return VirtualBoxSettings::missingFileError(path);
    const pugi::xml_parse_result result
        = document.load_file(QFile::encodeName(path).constData(), pugi::parse_default);
    if (result)
        return std::nullopt;
    LoadError error;
    error.domain = QStringLiteral("XMLParser");
    error.code = static_cast<int>(result.status);
    if (result.status == pugi::status_file_not_found || result.status == pugi::status_io_error) {
        error.description
            = QCoreApplication::translate("VirtualBoxSettings", "The file '%1' could not be read.")
                  .arg(info.fileName());
    } else {
        error.description
            = QCoreApplication::translate("VirtualBoxSettings", "%1 at byte %2 of the file '%3'.")
                  .arg(QString::fromUtf8(result.description()))
                  .arg(result.offset)
                  .arg(info.fileName());
    }
    return error;
}

std::optional<MachineRecord> readMachine(const pugi::xml_document &document)
{
    const pugi::xpath_node node = machineQuery().evaluate_node(document);
    const pugi::xml_node machine = node.node();
    if (!machine)
        return std::nullopt;
    const pugi::xml_attribute name = machine.attribute("name");
    const pugi::xml_attribute uuid = machine.attribute("uuid");
    if (!name || !uuid)
        return std::nullopt;
    const QString uuidText = fromUtf8(uuid.value());
    if (uuidText.size() < 2)
        return std::nullopt;
    // The attribute holds the UUID between braces.
    return MachineRecord(fromUtf8(name.value()), uuidText.mid(1, uuidText.size() - 2));
}

} // namespace

LoadError VirtualBoxSettings::missingFileError(const QString &path)
{
    const QFileInfo info(path);
    LoadError error;
    error.domain = QString::fromLatin1(OstrelErrorDomain);
    error.code = 1;
    error.missingPath = path;
    error.description = QCoreApplication::translate(
        "VirtualBoxSettings", "Unable to find '%1' in the folder '%2'")
                            .arg(info.fileName(), QFileInfo(info.path()).fileName());
    return error;
}

QString VirtualBoxSettings::machineFilePath(const QString &settingsPath, const QString &src)
{
    if (src.startsWith(QLatin1Char('/')))
        return src;
    return QFileInfo(settingsPath).path() + QLatin1Char('/') + src;
}

VirtualBoxSettings::Registry VirtualBoxSettings::readRegistry(const QString &settingsPath)
{
    Registry registry;
    pugi::xml_document settings;
    if (auto error = loadDocument(settingsPath, settings)) {
        registry.error = std::move(error);
        registry.settingsFileFailed = true;
        return registry;
    }
    const pugi::xpath_node_set entries = registryQuery().evaluate_node_set(settings);
    pugi::xml_document machineFile;
    for (const pugi::xpath_node &entry : entries) {
        const QString src = fromUtf8(entry.node().attribute("src").value());
        if (src.isEmpty())
            continue;
        registry.machineFiles.append(machineFilePath(settingsPath, src));
        if (auto error = loadDocument(registry.machineFiles.last(), machineFile)) {
            registry.error = std::move(error);
            break;
        }
        if (auto machine = readMachine(machineFile))
            registry.machines.append(*machine);
    }
    return registry;
}
