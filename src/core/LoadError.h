#pragma once

#include <QString>

// A failure to read a settings file: Ostrel's own (domain "VMErrorDomain")
// for a missing file, the XML reader's for one that cannot be parsed.
struct LoadError
{
    QString domain;
    int code = 0;
    QString description;
    QString missingPath; // the full path of a file that does not exist
};

inline constexpr char OstrelErrorDomain[] = "VMErrorDomain";
