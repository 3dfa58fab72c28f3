#pragma once

#include <QString>

// The Preferences window's tabs as the stored last-tab index names them.
// The index means the same tab across versions: a tab added later takes
// the next free number wherever it is shown, so a stored number never comes
// to name another tab.
namespace PreferenceTabs {
// The tab's name (its object name) for a stored index; empty: none.
QString tabForStoredIndex(int index);
// -1 for a tab that has no stored index.
int storedIndexOfTab(const QString &tab);
} // namespace PreferenceTabs
