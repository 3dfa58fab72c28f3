#pragma once

#include <QString>
#include <QStringList>

// Where the loginhelper tool is: beside the installed program
// (<bindir>/../libexec/ostrel), else the configured libexec folder.
class LoginHelperLocator
{
public:
    // Empty when no candidate is an executable file.
    static QString path();
    static QString firstExecutable(const QStringList &candidates);
};
