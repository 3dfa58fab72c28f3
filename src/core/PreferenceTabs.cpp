#include "PreferenceTabs.h"

#include <QStringList>

namespace {
const QStringList &storedOrder()
{
    // The first three are the window's first tabs; "hostsTab" came later
    // and is shown before "aboutTab".
    static const QStringList order { QStringLiteral("machinesTab"), QStringLiteral("generalTab"),
        QStringLiteral("aboutTab"), QStringLiteral("hostsTab") };
    return order;
}
} // namespace

QString PreferenceTabs::tabForStoredIndex(int index)
{
    return index >= 0 && index < storedOrder().size() ? storedOrder().at(index) : QString();
}

int PreferenceTabs::storedIndexOfTab(const QString &tab)
{
    return int(storedOrder().indexOf(tab));
}
