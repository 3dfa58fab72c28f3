#pragma once

#include <QString>

// Where the loginhelper tool is: $OSTREL_LOGINHELPER when set, else beside
// the installed program (<bindir>/../libexec/ostrel), else the configured
// libexec folder. Empty when none of them holds an executable.
class LoginHelperLocator
{
public:
    static QString path();
};
