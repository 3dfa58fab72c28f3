/*
 * Decodes tool output strictly, in one pass.
 */
#include "ToolOutput.h"

#include <QStringDecoder>

ToolOutput StrictUtf8::decode(const QByteArray &bytes)
{
    // Stateless makes an unfinished final sequence an error instead of holding it for another
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    if (text.isNull())
        text = QLatin1StringView("");
    return text;
}
