#pragma once

#include <QCoreApplication>
#include <QString>

// The About tab's text: the credits, then the version, licence and home page.
class AboutText
{
    Q_DECLARE_TR_FUNCTIONS(AboutText)

public:
    static QString html(const QString &creditsHtml);
    // "0.1.0 (git 1234abcdef)", or the bare version outside a git clone.
    static QString version();
};
