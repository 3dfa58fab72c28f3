/*
 * Adds a paragraph made from build-time strings to the credits HTML.
 */
#include "AboutText.h"

#include "OstrelVersion.h"

QString AboutText::version()
{
    return QStringLiteral(OSTREL_VERSION_TEXT);
}

QString AboutText::html(const QString &creditsHtml)
{
    const QString homepage = QStringLiteral(OSTREL_HOMEPAGE_URL).toHtmlEscaped();
    const QString product = QStringLiteral("<p>%1<br>%2<br><a href=\"%3\">%3</a></p>")
                                .arg(tr("Version %1").arg(version().toHtmlEscaped()),
                                    tr("Free software under the MIT licence."), homepage);
    QString text = creditsHtml;
    // The paragraph goes before the last closing body tag, in any letter case, to stay inside the
    // document; without one it is appended.
    const qsizetype bodyEnd = text.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    if (bodyEnd < 0)
        return text + product;
    return text.insert(bodyEnd, product);
}
