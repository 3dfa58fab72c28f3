/*
 * Converts between a QVariantMap and one JSON object through two recursive helpers, one for each
 * direction, that walk nested lists and maps. The byte functions do the conversion, and the device
 * functions wrap them. No state is kept between calls. Parsing adds to the caller's map without
 * clearing it, so keys that the text lacks keep their old values.
 */
#include "JsonSettingsFormat.h"

#include <QCoreApplication>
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
        // The bound lies just below 2^53 (about 9.007e15), where a double still holds every whole
        // number exactly, and it keeps the cast in range. So 3.0 becomes the int 3 and 3000000000
        // a qint64, while 2.5 and 1e16 stay doubles.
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
    // A null becomes an invalid QVariant; inside an object its key is still inserted.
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
    // Both list types are written as the same array, so a QStringList comes back from a later
    // parse as a QVariantList of strings.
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

} // namespace

namespace JsonSettingsFormat {

bool parse(const QByteArray &bytes, QVariantMap &map, QString *error)
{
    // Qt's parser reports empty text as an error, so it is accepted here first, leaving the map as
    // it was.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QCoreApplication::translate("JsonSettingsFormat", "%1 at byte %2")
                         .arg(parseError.errorString())
                         .arg(parseError.offset);
        return false;
    }
    if (!document.isObject()) {
        if (error)
            *error = QCoreApplication::translate("JsonSettingsFormat", "not a JSON object");
        return false;
    }
    // The map is first touched here, after the whole text has parsed, so a failure leaves it
    // unchanged.
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

QByteArray serialize(const QVariantMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool read(QIODevice &device, QVariantMap &map)
{
    // One byte beyond the cap is requested: a text of exactly maxBytes passes, and a longer one is
    // refused instead of being cut short and parsed.
    const QByteArray bytes = device.read(maxBytes + 1);
    if (bytes.size() > maxBytes)
        return false;
    return parse(bytes, map);
}

bool write(QIODevice &device, const QVariantMap &map)
{
    // A short write counts as a failure, as does the -1 of a device error.
    const QByteArray bytes = serialize(map);
    return device.write(bytes) == bytes.size();
}

} // namespace JsonSettingsFormat
