#pragma once

#include <QString>
#include <QStringList>

// <state>/calls.log: one JSON object per VBoxManage call and line,
// {"args": [...], "LC_ALL": "..." or null, "time": ms since the epoch}.
class CallLog
{
public:
    static QString path(const QString &stateDir);
    // Appends in one write() so that concurrent calls never interleave.
    static bool append(const QString &stateDir, const QStringList &arguments);
};
