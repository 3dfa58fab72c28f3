#include "VirtualBoxSettings.h"

#include "BoundedFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

// One registry entry of the global file, with what reading its machine file
// takes, worked out once per version of the global file.
struct RegistryEntry
{
    QString uuid; // without braces
    QString path; // the machine file, as reported
    // Machine files sit in a folder of their own inside a folder shared by
    // many ("VirtualBox VMs"): each is looked up from the shared folder,
    // opened once per read, instead of from the root. -1: from the root.
    qsizetype folder = -1;
    QByteArray inFolder; // the rest of the path, from that folder
};

struct VirtualBoxSettings::ParsedFile
{
    std::optional<LoadError> error;
    // The global file: entries with a source, in registry order, and their
    // files.
    QList<RegistryEntry> entries;
    QStringList machineFiles;
    QList<QByteArray> folders; // the shared folders, encoded
    // A machine file.
    std::optional<MachineRecord> machine;
    bool saved = false;
    bool aborted = false;
};

struct VirtualBoxSettings::LastRead
{
    std::shared_ptr<const ParsedFile> global;
    // By entry of the global file: what was read, and the identity of the
    // file it was read from (none: read again next time).
    QList<std::shared_ptr<const ParsedFile>> files;
    QList<std::optional<Cache::Identity>> identities;
    Registry registry;
};

namespace {

using ParsedFile = VirtualBoxSettings::ParsedFile;
using Identity = VirtualBoxSettings::Cache::Identity;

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

Identity identityOf(const struct stat &info)
{
    Identity identity;
#ifdef __APPLE__
    identity.mtimeSeconds = info.st_mtimespec.tv_sec;
    identity.mtimeNanoseconds = info.st_mtimespec.tv_nsec;
    identity.ctimeSeconds = info.st_ctimespec.tv_sec;
    identity.ctimeNanoseconds = info.st_ctimespec.tv_nsec;
#else
    identity.mtimeSeconds = info.st_mtim.tv_sec;
    identity.mtimeNanoseconds = info.st_mtim.tv_nsec;
    identity.ctimeSeconds = info.st_ctim.tv_sec;
    identity.ctimeNanoseconds = info.st_ctim.tv_nsec;
#endif
    identity.size = info.st_size;
    identity.inode = info.st_ino;
    identity.device = info.st_dev;
    return identity;
}

// What one read shares between files: the shared folders, each opened once
// so that a machine file is found from there rather than from the root; the
// read buffer, which pugixml parses in place; and the document.
class Reader
{
public:
    Reader() = default;
    ~Reader()
    {
        for (const int fd : std::as_const(m_folders)) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    struct Target
    {
        int folder = AT_FDCWD;
        const char *inFolder = nullptr; // borrowed from the entry
        QByteArray whole; // when not found from a folder
        const char *path() const { return inFolder ? inFolder : whole.constData(); }
    };
    // A folder that cannot be opened as one leaves its files to be found
    // from the root, with the same outcome as before.
    static Target target(const QString &path)
    {
        return { AT_FDCWD, nullptr, QFile::encodeName(path) };
    }
    Target target(const RegistryEntry &entry, const QList<QByteArray> &folders)
    {
        return fromFolder(entry, entry.folder < 0 ? -1 : folder(entry.folder, folders));
    }
    // Opens every shared folder now, so that several threads may find
    // files from them at once (foundFrom never opens one).
    void openFolders(const QList<QByteArray> &folders)
    {
        for (qsizetype i = 0; i < folders.size(); ++i)
            folder(i, folders);
    }
    // Like target(), once openFolders() has run.
    Target foundFrom(const RegistryEntry &entry) const
    {
        return fromFolder(entry, entry.folder < 0 ? -1 : m_folders.at(entry.folder));
    }

    std::optional<Identity> identity(const Target &target) const
    {
        struct stat info;
        if (::fstatat(target.folder, target.path(), &info, 0) != 0)
            return std::nullopt;
        return identityOf(info);
    }

    // Parses the file into the document, or gives the error to report.
    // opened receives the identity of the file read, unless its outcome may
    // not last (missing, or unreadable for now).
    std::optional<LoadError> load(
        const Target &target, const QString &path, std::optional<Identity> &opened)
    {
        struct stat info;
        BoundedFile::readAt(
            target.folder, target.path(), VirtualBoxSettings::MaxFileBytes, m_file, &info);
        switch (m_file.status) {
        case BoundedFile::Status::Missing:
            return VirtualBoxSettings::missingFileError(path);
        case BoundedFile::Status::Unreadable:
            break;
        case BoundedFile::Status::Read:
        case BoundedFile::Status::NotRegular:
        case BoundedFile::Status::TooLarge:
            opened = identityOf(info);
            break;
        }
        LoadError error;
        if (m_file.status != BoundedFile::Status::Read) {
            error.domain = QString::fromLatin1(OstrelErrorDomain);
            error.code = 2;
            error.description = BoundedFile::describe(
                m_file, QFileInfo(path).fileName(), VirtualBoxSettings::MaxFileBytes);
            return error;
        }
        // In place: the buffer is kept until the next file.
        const pugi::xml_parse_result result = m_document.load_buffer_inplace(
            m_file.contents.data(), size_t(m_file.contents.size()), pugi::parse_default);
        if (result)
            return std::nullopt;
        error.domain = QStringLiteral("XMLParser");
        error.code = static_cast<int>(result.status);
        error.description
            = QCoreApplication::translate("VirtualBoxSettings", "%1 at byte %2 of the file '%3'.")
                  .arg(QString::fromUtf8(result.description()))
                  .arg(result.offset)
                  .arg(QFileInfo(path).fileName());
        return error;
    }

    const pugi::xml_document &document() const { return m_document; }

private:
    static Target fromFolder(const RegistryEntry &entry, int fd)
    {
        if (fd < 0)
            return target(entry.path);
        return { fd, entry.inFolder.constData(), QByteArray() };
    }
    // The shared folder's descriptor, opened on first use; -1 when it
    // cannot be opened as a folder.
    int folder(qsizetype index, const QList<QByteArray> &folders)
    {
        if (m_folders.size() < folders.size())
            m_folders.resize(folders.size(), NotOpened);
        int &fd = m_folders[index];
        if (fd == NotOpened) {
#ifdef O_PATH
            const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
            const int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
#endif
            fd = ::open(folders.at(index).constData(), flags);
        }
        return fd;
    }

    static constexpr int NotOpened = -2;
    QList<int> m_folders;
    BoundedFile::Result m_file;
    // After the buffer it points into.
    pugi::xml_document m_document;
};

// The first entry whose file is not as the last read found it (changed,
// gone, or without an identity then), or the count when every one is. Many
// files are checked on several threads: a check is one stat, and the
// kernel's path walk of each is most of a steady read.
qsizetype firstChanged(
    Reader &reader, const ParsedFile &global, const QList<std::optional<Identity>> &identities)
{
    const QList<RegistryEntry> &entries = global.entries;
    const qsizetype count = entries.size();
    // A few files are found from the root: opening and closing their
    // folders would cost as much as the shorter walks save.
    constexpr qsizetype FromFoldersFrom = 32;
    const bool fromFolders = count >= FromFoldersFrom;
    if (fromFolders)
        reader.openFolders(global.folders);
    const auto scan = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const RegistryEntry &entry = entries.at(i);
            const std::optional<Identity> now = reader.identity(
                fromFolders ? reader.foundFrom(entry) : Reader::target(entry.path));
            if (!now || !(now == identities.at(i)))
                return i;
        }
        return to;
    };
    // Below this a thread costs more than the stats it takes over.
    constexpr qsizetype ParallelFrom = 256;
    if (count < 2 * ParallelFrom)
        return scan(0, count);
    // Asked once: the C library reads it from /sys at each call.
    static const qsizetype cores = qsizetype(std::thread::hardware_concurrency());
    const qsizetype threads = qMin(qMin(cores, qsizetype(4)), count / ParallelFrom);
    if (threads < 2)
        return scan(0, count);
    const qsizetype chunk = (count + threads - 1) / threads;
    const auto end = [&](qsizetype part) { return qMin(count, (part + 1) * chunk); };
    std::vector<qsizetype> firsts(size_t(threads), 0);
    std::vector<std::thread> workers;
    for (qsizetype part = 1; part < threads; ++part) {
        try {
            workers.emplace_back(
                [&, part] { firsts[size_t(part)] = scan(part * chunk, end(part)); });
        } catch (const std::system_error &) {
            // No thread to be had: this one checks that part as well.
            firsts[size_t(part)] = scan(part * chunk, end(part));
        }
    }
    firsts[0] = scan(0, end(0));
    for (std::thread &worker : workers)
        worker.join();
    for (qsizetype part = 0; part < threads; ++part) {
        if (firsts[size_t(part)] < end(part))
            return firsts[size_t(part)];
    }
    return count;
}

// Splits a machine file's path into the folder shared with others and the
// rest ("VirtualBox VMs" and "Debian/Debian.vbox"). Too short a path, or an
// empty name where it would be split, is left whole.
std::optional<std::pair<QByteArray, QByteArray>> splitAtSharedFolder(const QByteArray &path)
{
    const qsizetype last = path.lastIndexOf('/');
    if (last <= 0)
        return std::nullopt;
    const qsizetype cut = path.lastIndexOf('/', last - 1);
    if (cut <= 0 || cut + 1 == last)
        return std::nullopt;
    return std::make_pair(path.left(cut), path.mid(cut + 1));
}

// So many shared folders is no longer a layout that sharing helps.
constexpr qsizetype MaxSharedFolders = 32;

QString braceless(const QString &uuid)
{
    if (uuid.size() >= 2 && uuid.startsWith(QLatin1Char('{')) && uuid.endsWith(QLatin1Char('}')))
        return uuid.mid(1, uuid.size() - 2);
    return uuid;
}

void readMachine(const pugi::xml_document &document, ParsedFile &parsed)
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
    // Saved while it names a state file; VirtualBox drops the attribute on
    // a restore or a discard.
    parsed.saved = *machine.attribute("stateFile").value() != 0;
    parsed.aborted = machine.attribute("aborted").as_bool();
}

ParsedFile parseGlobal(Reader &reader, const Reader::Target &target, const QString &settingsPath,
    std::optional<Identity> &opened)
{
    ParsedFile parsed;
    parsed.error = reader.load(target, settingsPath, opened);
    if (parsed.error)
        return parsed;
    const pugi::xpath_node_set entries = registryQuery().evaluate_node_set(reader.document());
    parsed.entries.reserve(qsizetype(entries.size()));
    parsed.machineFiles.reserve(qsizetype(entries.size()));
    for (const pugi::xpath_node &entry : entries) {
        const pugi::char_t *src = entry.node().attribute("src").value();
        // Without a file there is nothing to read.
        if (!*src)
            continue;
        RegistryEntry &added = parsed.entries.emplace_back();
        added.uuid = braceless(fromUtf8(entry.node().attribute("uuid").value()));
        added.path = VirtualBoxSettings::machineFilePath(settingsPath, fromUtf8(src));
        parsed.machineFiles.append(added.path);
        if (const auto split = splitAtSharedFolder(QFile::encodeName(added.path))) {
            added.folder = parsed.folders.indexOf(split->first);
            if (added.folder < 0 && parsed.folders.size() < MaxSharedFolders) {
                added.folder = parsed.folders.size();
                parsed.folders.append(split->first);
            }
            if (added.folder >= 0)
                added.inFolder = split->second;
        }
    }
    return parsed;
}

ParsedFile parseMachine(Reader &reader, const Reader::Target &target, const QString &path,
    std::optional<Identity> &opened)
{
    ParsedFile parsed;
    parsed.error = reader.load(target, path, opened);
    if (!parsed.error)
        readMachine(reader.document(), parsed);
    return parsed;
}

// Reads afresh unless the cache holds the same file. What was read is kept
// under the identity of the file opened, taken before it was read: a file
// changed or replaced since then no longer matches it.
template <typename Parse>
std::shared_ptr<const ParsedFile> cachedParse(VirtualBoxSettings::Cache *cache,
    const Reader &reader, const Reader::Target &target, const QString &path, Parse parse)
{
    std::optional<Identity> opened;
    if (!cache)
        return std::make_shared<const ParsedFile>(parse(opened));
    if (auto hit = cache->find(path, reader.identity(target)))
        return std::move(*hit);
    auto parsed = std::make_shared<const ParsedFile>(parse(opened));
    cache->store(path, opened, parsed);
    return parsed;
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
    Reader reader;
    const Reader::Target settingsTarget = reader.target(settingsPath);
    const auto global = cachedParse(
        cache, reader, settingsTarget, settingsPath, [&](std::optional<Identity> &opened) {
            return parseGlobal(reader, settingsTarget, settingsPath, opened);
        });
    if (global->error) {
        registry.error = global->error;
        registry.settingsFileFailed = true;
        return registry;
    }
    const QList<RegistryEntry> &entries = global->entries;
    const qsizetype count = entries.size();

    // Every file as the last read found it: the same registry. Stops at
    // the first file that changed; from there on each is looked at anew.
    const std::shared_ptr<const LastRead> last = cache ? cache->lastRead() : nullptr;
    const bool sameGlobal = last && last->global == global;
    const qsizetype unchanged = sameGlobal ? firstChanged(reader, *global, last->identities) : 0;
    if (sameGlobal && unchanged == count) {
        cache->addHits(count);
        return last->registry;
    }

    auto read = std::make_shared<LastRead>();
    read->global = global;
    read->files.reserve(count);
    read->identities.reserve(count);
    registry.machineFiles = global->machineFiles;
    registry.machines.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const RegistryEntry &entry = entries.at(i);
        std::shared_ptr<const ParsedFile> file;
        std::optional<Identity> identity;
        if (i < unchanged) {
            identity = last->identities.at(i);
            file = last->files.at(i);
            cache->addHits(1);
        } else {
            // A file the cache never held is read without a stat first.
            if (cache && (sameGlobal || cache->contains(entry.path)))
                identity = reader.identity(reader.target(entry, global->folders));
            if (identity && sameGlobal && identity == last->identities.at(i)) {
                file = last->files.at(i);
                cache->addHits(1);
            } else if (auto hit = cache ? cache->find(entry.path, identity) : std::nullopt) {
                file = std::move(*hit);
            } else {
                const Reader::Target target = reader.target(entry, global->folders);
                identity.reset();
                file = std::make_shared<const ParsedFile>(
                    parseMachine(reader, target, entry.path, identity));
                if (cache)
                    cache->store(entry.path, identity, file);
            }
        }
        read->files.append(file);
        read->identities.append(identity);

        const ParsedFile &parsed = *file;
        RegisteredMachine &machine = registry.machines.emplace_back();
        if (parsed.machine) {
            machine.record = *parsed.machine;
            machine.saved = parsed.saved;
            machine.aborted = parsed.aborted;
            continue;
        }
        // Without a UUID it cannot be matched to anything the user set.
        if (entry.uuid.isEmpty()) {
            registry.machines.removeLast();
            continue;
        }
        machine.record = MachineRecord(baseName(entry.path), entry.uuid);
        machine.accessible = false;
        machine.reason = parsed.error ? parsed.error->description
                                      : QCoreApplication::translate("VirtualBoxSettings",
                                          "The file '%1' describes no machine.")
                                            .arg(QFileInfo(entry.path).fileName());
    }
    if (!cache)
        return registry;
    read->registry = registry;
    cache->setLastRead(std::move(read));
    // Unregistered machines leave the cache; checked by count, so that a
    // steady read builds no set.
    if (cache->size() > registry.machineFiles.size() + 1) {
        QSet<QString> kept(registry.machineFiles.cbegin(), registry.machineFiles.cend());
        kept.insert(settingsPath);
        cache->keepOnly(kept);
    }
    return registry;
}
