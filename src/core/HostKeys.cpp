/*
 * Fetches a host's keys, names them for known_hosts and appends the accepted ones to that file.
 * The effective settings from `ssh -G` give scan() the address, port and lookup name, and give
 * knownHostsFile() the path to hand to accept(). Both start ssh anew on each call, as no settings
 * are kept between them. keyFromLine() is the common gate: scanned lines pass through it, and
 * accept() puts its keys through it again. accept() compares all keys with the file before it
 * writes, so a refusal leaves the file as it was.
 */
#include "HostKeys.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {
ProcessLauncher::Limits shortLimits()
{
    // Bounds both the `ssh -G` run and the key scan, so neither can hold the caller much beyond 15
    // seconds.
    ProcessLauncher::Limits limits;
    limits.timeLimitMs = 15 * 1000;
    limits.outputCap = 256 * 1024;
    return limits;
}

// `ssh -G`: the settings ssh would use for the host, one "key value" a line.
QHash<QString, QString> effectiveSettings(
    ProcessLauncher &launcher, const RemoteHost &host, const SshCommand::Connection &connection)
{
    QHash<QString, QString> settings;
    // Every failure here gives an empty map. scan() then finds no host name and returns no keys,
    // and knownHostsFile() returns an empty path, which accept() refuses.
    if (!host.problem().isEmpty())
        return settings;
    QStringList arguments { QStringLiteral("-G") };
    if (!connection.configFile.isEmpty())
        arguments << QStringLiteral("-F") << connection.configFile;
    // Without a port of its own, the host leaves the choice to ssh's configuration, and the answer
    // comes back as the "port" setting.
    if (host.port > 0)
        arguments << QStringLiteral("-p") << QString::number(host.port);
    // The "--" ends the options, so the destination is taken as a host whatever it starts with.
    arguments << QStringLiteral("--") << host.destination;
    const ProcessLauncher::Result result = launcher.run(
        connection.sshProgram, arguments, QProcessEnvironment::systemEnvironment(), shortLimits());
    if (!result.started || result.timedOut || result.exitCode != 0)
        return settings;
    const QStringList lines = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        // The first value of a repeated key is kept. "port 2222" is stored as "port" with "2222";
        // a line without a space, or starting with one, is skipped.
        if (space > 0 && !settings.contains(line.left(space)))
            settings.insert(line.left(space), line.mid(space + 1).trimmed());
    }
    return settings;
}

QString siblingProgram(const QString &sshProgram, const QString &name)
{
    // Keeps the tools from one installation together: "/usr/bin/ssh" gives "/usr/bin/ssh-keyscan",
    // while a bare "ssh" gives a bare "ssh-keyscan".
    const qsizetype slash = sshProgram.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? name : sshProgram.left(slash + 1) + name;
}

// How known_hosts names a host on a port.
QString hostField(const QString &name, int port)
{
    // On another port the name is bracketed, as in "[example.org]:2222". accept() compares this
    // whole text with the file's patterns, so both sides need the same form.
    return port == RemoteHost::DefaultPort ? name : QStringLiteral("[%1]:%2").arg(name).arg(port);
}

// One pattern of a known_hosts host field against a host's name: hashed
// (|1|salt|hash), a wildcard pattern or a plain name.
bool patternMatches(const QString &pattern, const QString &name)
{
    if (pattern.startsWith(QLatin1String("|1|"))) {
        // The leading bar makes an empty first part, so a well-formed pattern splits into four:
        // "", "1", the salt and the hash.
        const QStringList parts = pattern.split(QLatin1Char('|'));
        if (parts.size() != 4)
            return false;
        const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
        // The salt is the HMAC key and the name is the message. A hash cannot be turned back into
        // a name, so the candidate is hashed and the results compared. Unlike the other two forms,
        // this one depends on the name's letter case.
        const QByteArray hash
            = QMessageAuthenticationCode::hash(name.toUtf8(), salt, QCryptographicHash::Sha1);
        return hash.toBase64() == parts.at(3).toLatin1();
    }
    if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))) {
        // Only * and ? are special to ssh; brackets are the port's own.
        QString expression = QRegularExpression::escape(pattern);
        // The wildcards are looked for in their escaped form, since escape() has already run.
        // "*.example.org" becomes ".*\.example\.org", where the dots of the name stay literal.
        expression.replace(QLatin1String("\\*"), QLatin1String(".*"));
        expression.replace(QLatin1String("\\?"), QLatin1String("."));
        return QRegularExpression(
            QStringLiteral("^(?:%1)$").arg(expression), QRegularExpression::CaseInsensitiveOption)
            .match(name)
            .hasMatch();
    }
    return pattern.compare(name, Qt::CaseInsensitive) == 0;
}

bool fieldMatches(const QString &field, const QString &name)
{
    // A match is only noted, not returned, because a later "!" pattern can still overrule it. With
    // "*.example.org,!db.example.org", the name db.example.org matches first and is then refused.
    bool matched = false;
    for (const QString &pattern : field.split(QLatin1Char(','))) {
        if (pattern.startsWith(QLatin1Char('!'))) {
            if (patternMatches(pattern.mid(1), name))
                return false;
        } else if (patternMatches(pattern, name)) {
            matched = true;
        }
    }
    return matched;
}

} // namespace

QString HostKeys::fingerprint(const QByteArray &blob)
{
    // The 32 byte digest makes 44 base64 characters, the last of them "=". ssh prints the 43
    // without it, so the padding has to go for the user to compare the two.
    QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64();
    while (digest.endsWith('='))
        digest.chop(1);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}

std::optional<HostKeys::Key> HostKeys::keyFromLine(const QString &line)
{
    // Must come before simplified(), which turns line breaks into spaces and would let two lines
    // pass as one.
    if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
        return std::nullopt;
    const QStringList fields = line.simplified().split(QLatin1Char(' '));
    // Comments and lines with a marker such as "@revoked" are not plain keys. accept() reads
    // markers itself, from the file's own lines.
    if (fields.size() < 3 || fields.at(0).startsWith(QLatin1Char('#'))
        || fields.at(0).startsWith(QLatin1Char('@')))
        return std::nullopt;
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
    static const QRegularExpression type(QStringLiteral("^[a-z0-9@.-]+$"));
    if (!type.match(fields.at(1)).hasMatch() || !base64.match(fields.at(2)).hasMatch())
        return std::nullopt;
    const QByteArray blob = QByteArray::fromBase64(fields.at(2).toLatin1());
    // Keeps only the host, type and key, joined by single spaces; a trailing comment is dropped.
    // accept() relies on this exact form.
    return Key { fields.mid(0, 3).join(QLatin1Char(' ')), fields.at(1), fingerprint(blob) };
}

QList<HostKeys::Key> HostKeys::scan(
    ProcessLauncher &launcher, const RemoteHost &host, const SshCommand::Connection &connection)
{
    const QHash<QString, QString> settings = effectiveSettings(launcher, host, connection);
    const QString hostName = settings.value(QStringLiteral("hostname"));
    // A missing or unreadable port becomes 0, which the range check below turns away.
    const int port = settings.value(QStringLiteral("port")).toInt();
    // A name that could read as an option is not passed on.
    if (hostName.isEmpty() || hostName.startsWith(QLatin1Char('-')) || port < 1 || port > 65535)
        return {};
    const QString alias = settings.value(QStringLiteral("hostkeyalias"));
    // The scan connects to hostName, while lookedUp is the name written into the line. A setting
    // of "none" counts as no alias.
    const QString lookedUp = alias.isEmpty() || alias == QLatin1String("none") ? hostName : alias;
    const ProcessLauncher::Result result
        = launcher.run(siblingProgram(connection.sshProgram, QStringLiteral("ssh-keyscan")),
            { QStringLiteral("-p"), QString::number(port), QStringLiteral("-T"),
                QStringLiteral("5"), QStringLiteral("--"), hostName },
            QProcessEnvironment::systemEnvironment(), shortLimits());
    QList<Key> keys;
    // The exit code is not looked at: the lines that parse decide what was found. Output of a run
    // that timed out is dropped whole.
    if (!result.started || result.timedOut)
        return keys;
    const QStringList lines = QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        std::optional<Key> key = keyFromLine(line);
        if (!key)
            continue;
        // Named as ssh will look it up, not as the scan printed it.
        const QStringList fields = key->line.split(QLatin1Char(' '));
        // Only the host field changes. The fingerprint comes from the key blob, so it stays right.
        key->line = hostField(lookedUp, port) + QLatin1Char(' ') + fields.at(1) + QLatin1Char(' ')
            + fields.at(2);
        keys.append(*key);
    }
    return keys;
}

QString HostKeys::knownHostsFile(
    ProcessLauncher &launcher, const RemoteHost &host, const SshCommand::Connection &connection)
{
    const QString files
        = effectiveSettings(launcher, host, connection).value(QStringLiteral("userknownhostsfile"));
    // The setting can list several files separated by spaces; the first one is used.
    QString first = files.section(QLatin1Char(' '), 0, 0);
    if (first.startsWith(QLatin1String("~/")))
        first = QDir::homePath() + first.mid(1);
    return first;
}

bool HostKeys::accept(const QString &knownHostsFile, const QList<Key> &keys, QString *error)
{
    // The message is optional, so a null error is allowed. On success *error is left untouched.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (knownHostsFile.isEmpty() || keys.isEmpty())
        return fail(QCoreApplication::translate("HostKeys", "There is no host key to accept."));
    // Parsing must give back the identical line. This ensures one line of exactly three fields
    // with single spaces, so the fields can be split and indexed below and each key adds just one
    // line.
    for (const Key &key : keys) {
        const std::optional<Key> parsed = keyFromLine(key.line);
        if (!parsed || parsed->line != key.line)
            return fail(QCoreApplication::translate(
                "HostKeys", "The host key is not in the form ssh writes."));
    }

    QByteArray existing;
    QFile file(knownHostsFile);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return fail(QCoreApplication::translate("HostKeys", "Could not read %1: %2")
                            .arg(knownHostsFile, file.errorString()));
        existing = file.read(16 * 1024 * 1024);
        file.close();
    }
    QStringList toAdd;
    // A snapshot of the file, not extended as keys are queued, so several new keys of one host in
    // the same call are not held against each other. For a missing file it holds one empty line,
    // which is skipped.
    const QStringList lines = QString::fromUtf8(existing).split(QLatin1Char('\n'));
    for (const Key &key : keys) {
        const QStringList fields = key.line.split(QLatin1Char(' '));
        const QString name = fields.at(0);
        bool known = false;
        for (const QString &line : lines) {
            const QStringList existingFields = line.simplified().split(QLatin1Char(' '));
            if (existingFields.size() < 3 || existingFields.at(0).startsWith(QLatin1Char('#')))
                continue;
            const bool marker = existingFields.at(0).startsWith(QLatin1Char('@'));
            // A marker shifts the fields by one; removing it puts the host, type and key at 0, 1
            // and 2 again.
            const QStringList hostKey = marker ? existingFields.mid(1) : existingFields;
            if (hostKey.size() < 3 || !fieldMatches(hostKey.at(0), name))
                continue;
            const bool same = hostKey.at(1) == fields.at(1) && hostKey.at(2) == fields.at(2);
            // Checked before other markers are passed over, so a revoked key is refused when its
            // line names this host.
            if (marker && existingFields.at(0) == QLatin1String("@revoked") && same)
                return fail(
                    QCoreApplication::translate("HostKeys", "The host key %1 has been revoked.")
                        .arg(key.fingerprint));
            // Any other marked line is neither proof that the key is known nor a conflict with it.
            if (marker)
                continue;
            // Refuses even when an earlier line matched. Nothing has been written yet, so keys
            // already queued are dropped as well.
            if (!same)
                return fail(QCoreApplication::translate("HostKeys",
                    "Another key of this host is already known: its key has "
                    "changed. It is not replaced here."));
            known = true;
        }
        if (!known)
            toAdd << key.line;
    }
    // All keys are already there: a success without opening the file for writing.
    if (toAdd.isEmpty())
        return true;

    const QFileInfo info(knownHostsFile);
    if (!info.dir().exists()) {
        if (!QDir().mkpath(info.absolutePath()))
            return fail(QCoreApplication::translate("HostKeys", "Could not make the folder %1.")
                            .arg(info.absolutePath()));
        // Only a folder made here gets these permissions; an existing one keeps its own.
        QFile::setPermissions(
            info.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Must be asked before open(), which creates the file. An existing file keeps its permissions.
    const bool created = !file.exists();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return fail(QCoreApplication::translate("HostKeys", "Could not write %1: %2")
                        .arg(knownHostsFile, file.errorString()));
    if (created)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QByteArray text;
    // Without this, the first new key would run on from an unfinished last line and spoil both
    // entries.
    if (!existing.isEmpty() && !existing.endsWith('\n'))
        text += '\n';
    text += toAdd.join(QLatin1Char('\n')).toUtf8() + '\n';
    // flush() brings out errors that buffering would otherwise hide until after success was
    // reported.
    if (file.write(text) != text.size() || !file.flush())
        return fail(QCoreApplication::translate("HostKeys", "Could not write %1: %2")
                        .arg(knownHostsFile, file.errorString()));
    return true;
}
