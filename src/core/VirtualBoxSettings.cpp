#include "VirtualBoxSettings.h"

#include "BoundedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <pugixml.hpp>
#include <sys/stat.h>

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

std::optional<VirtualBoxSettings::Cache::Identity> identityOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    VirtualBoxSettings::Cache::Identity identity;
#ifdef __APPLE__
    identity.mtimeSeconds = info.st_mtimespec.tv_sec;
    identity.mtimeNanoseconds = info.st_mtimespec.tv_nsec;
#else
    identity.mtimeSeconds = info.st_mtim.tv_sec;
    identity.mtimeNanoseconds = info.st_mtim.tv_nsec;
#endif
    identity.size = info.st_size;
    identity.inode = info.st_ino;
    identity.device = info.st_dev;
    return identity;
}

// Parses the file into document, or gives the error to report.
std::optional<LoadError> loadDocument(const QString &path, pugi::xml_document &document)
{
    const BoundedFile::Result file = BoundedFile::read(path, VirtualBoxSettings::MaxFileBytes);
    const QFileInfo info(path);
    if (file.status == BoundedFile::Status::Missing)
        return VirtualBoxSettings::missingFileError(path);
    LoadError error;
    if (file.status != BoundedFile::Status::Read) {
        error.domain = QString::fromLatin1(OstrelErrorDomain);
        error.code = 2;
        error.description
            = BoundedFile::describe(file, info.fileName(), VirtualBoxSettings::MaxFileBytes);
        return error;
    }
    const pugi::xml_parse_result result = document.load_buffer(
        file.contents.constData(), size_t(file.contents.size()), pugi::parse_default);
    if (result)
        return std::nullopt;
    error.domain = QStringLiteral("XMLParser");
    error.code = static_cast<int>(result.status);
    error.description
        = QCoreApplication::translate("VirtualBoxSettings", "%1 at byte %2 of the file '%3'.")
              .arg(QString::fromUtf8(result.description()))
              .arg(result.offset)
              .arg(info.fileName());
    return error;
}

void readMachine(const pugi::xml_document &document, VirtualBoxSettings::ParsedFile &parsed)
{
    const pugi::xpath_node node = machineQuery().evaluate_node(document);
    const pugi::xml_node machine = node.node();
    if (!machine)
        return;
    const pugi::xml_attribute name = machine.attribute("name");
    const pugi::xml_attribute uuid = machine.attribute("uuid");
    if (!name || !uuid)
        return;
    const QString uuidText = fromUtf8(uuid.value());
    if (uuidText.size() < 2)
        return;
    // The attribute holds the UUID between braces.
    parsed.machine = MachineRecord(fromUtf8(name.value()), uuidText.mid(1, uuidText.size() - 2));
    parsed.saved = !machine.attribute("stateFile").empty();
    parsed.aborted = machine.attribute("aborted").as_bool();
}

VirtualBoxSettings::ParsedFile parseGlobal(const QString &path)
{
    VirtualBoxSettings::ParsedFile parsed;
    pugi::xml_document document;
    parsed.error = loadDocument(path, document);
    if (parsed.error)
        return parsed;
    const pugi::xpath_node_set entries = registryQuery().evaluate_node_set(document);
    parsed.entries.reserve(qsizetype(entries.size()));
    for (const pugi::xpath_node &entry : entries) {
        parsed.entries.append({ fromUtf8(entry.node().attribute("uuid").value()),
            fromUtf8(entry.node().attribute("src").value()) });
    }
    return parsed;
}

VirtualBoxSettings::ParsedFile parseMachine(const QString &path, pugi::xml_document &document)
{
    VirtualBoxSettings::ParsedFile parsed;
    parsed.error = loadDocument(path, document);
    if (!parsed.error)
        readMachine(document, parsed);
    return parsed;
}

// Reads afresh unless the cache holds the same file.
template <typename Parse>
std::shared_ptr<const VirtualBoxSettings::ParsedFile> cachedParse(
    VirtualBoxSettings::Cache *cache, const QString &path, Parse parse)
{
    if (!cache)
        return std::make_shared<const VirtualBoxSettings::ParsedFile>(parse());
    const auto identity = identityOf(path);
    if (auto hit = cache->find(path, identity))
        return std::move(*hit);
    auto parsed = std::make_shared<const VirtualBoxSettings::ParsedFile>(parse());
    // Stat again: a file replaced while it was parsed is read afresh next time.
    cache->store(path, identityOf(path) == identity ? identity : std::nullopt, parsed);
    return parsed;
}

QString braceless(const QString &uuid)
{
    if (uuid.size() >= 2 && uuid.startsWith(QLatin1Char('{')) && uuid.endsWith(QLatin1Char('}')))
        return uuid.mid(1, uuid.size() - 2);
    return uuid;
}

// The name VirtualBox gave the file, for a machine never seen by name.
QString baseName(const QString &path)
{
    return QFileInfo(path).completeBaseName();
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

VirtualBoxSettings::Cache &VirtualBoxSettings::sharedCache()
{
    static Cache cache;
    return cache;
}

VirtualBoxSettings::Registry VirtualBoxSettings::readRegistry(const QString &settingsPath)
{
    return readRegistry(settingsPath, &sharedCache());
}

VirtualBoxSettings::Registry VirtualBoxSettings::readRegistry(
    const QString &settingsPath, Cache *cache)
{
    Registry registry;
    const auto global = cachedParse(cache, settingsPath, [&] { return parseGlobal(settingsPath); });
    if (global->error) {
        registry.error = global->error;
        registry.settingsFileFailed = true;
        return registry;
    }
    QStringList paths;
    paths.reserve(global->entries.size() + 1);
    paths.append(settingsPath);
    pugi::xml_document document; // reused: its buffers outlive one file
    registry.machines.reserve(global->entries.size());
    for (const auto &[uuidAttribute, src] : global->entries) {
        if (src.isEmpty())
            continue;
        const QString path = machineFilePath(settingsPath, src);
        paths.append(path);
        registry.machineFiles.append(path);
        const auto hit = cachedParse(cache, path, [&] { return parseMachine(path, document); });
        const ParsedFile &parsed = *hit;
        RegisteredMachine machine;
        if (parsed.machine) {
            machine.record = *parsed.machine;
            machine.saved = parsed.saved;
            machine.aborted = parsed.aborted;
        } else {
            const QString uuid = braceless(uuidAttribute);
            // Without a UUID it cannot be matched to anything the user set.
            if (uuid.isEmpty())
                continue;
            machine.record = MachineRecord(baseName(path), uuid);
            machine.accessible = false;
            machine.reason = parsed.error ? parsed.error->description
                                          : QCoreApplication::translate("VirtualBoxSettings",
                                              "The file '%1' describes no machine.")
                                                .arg(QFileInfo(path).fileName());
        }
        registry.machines.append(machine);
    }
    // Unregistered machines leave the cache; checked by count, so that a
    // steady read builds no set.
    if (cache && cache->size() > paths.size())
        cache->keepOnly(QSet<QString>(paths.cbegin(), paths.cend()));
    return registry;
}
