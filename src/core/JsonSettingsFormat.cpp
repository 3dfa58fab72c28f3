#include "JsonSettingsFormat.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

// JSON has one number type; whole numbers come back as integers so that
// integer settings keep their type across runs.
QVariant fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        double whole = 0;
        if (std::modf(number, &whole) == 0.0 && std::fabs(number) < 9.0e15) {
            const qint64 integer = static_cast<qint64>(number);
            if (integer >= std::numeric_limits<int>::min()
                && integer <= std::numeric_limits<int>::max())
                return static_cast<int>(integer);
            return integer;
        }
        return number;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            list.append(fromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QVariant();
}

QJsonValue toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        const QVariantList list = value.toList();
        for (const QVariant &element : list)
            array.append(toJson(element));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

void keepBrokenCopy(QIODevice &device)
{
    auto *file = qobject_cast<QFile *>(&device);
    if (!file || file->fileName().isEmpty())
        return;
    const QString copy = JsonSettingsFormat::brokenCopyPath(file->fileName());
    QFile::remove(copy);
    QFile::copy(file->fileName(), copy);
}

} // namespace

namespace JsonSettingsFormat {

QSettings::Format format()
{
    static const QSettings::Format registered
        = QSettings::registerFormat(QStringLiteral("json"), &read, &write, Qt::CaseSensitive);
    return registered;
}

QString brokenCopyPath(const QString &fileName)
{
    return fileName + QStringLiteral(".broken");
}

bool read(QIODevice &device, QSettings::SettingsMap &map)
{
    // Ostrel's own small file: a cap keeps a runaway file from filling memory.
    constexpr qint64 maxSettingsBytes = 64 << 20;
    const QByteArray bytes = device.read(maxSettingsBytes);
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // QSettings replaces an unreadable file at its next save; keep the
        // user's data beside it.
        keepBrokenCopy(device);
        return false;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool write(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return device.write(bytes) == bytes.size();
}

} // namespace JsonSettingsFormat
