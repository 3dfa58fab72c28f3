// loginhelper checklogin|setlogin|unsetlogin <path>
//
// checklogin exits 1 exactly when path is a login item, 0 otherwise.
// setlogin and unsetlogin exit 0 on success and 1 on failure. Wrong usage
// exits 2.
#include "AutostartEntry.h"

#include <QByteArray>
#include <QFile>
#include <cstdio>

namespace {
int usage()
{
    std::fputs("usage: loginhelper checklogin|setlogin|unsetlogin <path>\n", stderr);
    return 2;
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return usage();
    const QByteArray command(argv[1]);
    const QByteArray rawPath(argv[2]);
    const QString path = QFile::decodeName(rawPath);
    // A path that is not valid text cannot be written into an entry.
    const bool pathIsText = QFile::encodeName(path) == rawPath && !path.isEmpty();

    if (command == "checklogin")
        return pathIsText && AutostartEntry::isLoginItem(path) ? 1 : 0;
    if (command == "setlogin")
        return pathIsText && AutostartEntry::set(path) ? 0 : 1;
    if (command == "unsetlogin")
        return pathIsText && AutostartEntry::unset(path) ? 0 : 1;
    return usage();
}
