#pragma once

#include "IconSource.h"

#include <QString>
#include <optional>

// The images shipped with the program ("SMIcon", "SMIcon-disabled",
// "VMRunning", "VMShut"), looked up by name in a folder: <name>.png at 1x and
// optionally <name>@2x.png. An image exists when its 1x file does; its point
// size is the 1x pixel size.
class BundleImages
{
public:
    explicit BundleImages(const QString &folder = QStringLiteral(":/images"));

    // The named image at the best resolution for the device-pixel ratio, or
    // nothing when the folder lacks it.
    std::optional<IconSource> find(const QString &name, qreal devicePixelRatio = 1.0) const;

    QString folder() const { return m_folder; }

private:
    QString m_folder;
};
