#pragma once

#include <QString>

// Where VirtualBox keeps its files on this system.
namespace VirtualBoxPaths {
// The folder of VirtualBox.xml, found the way VirtualBox finds it.
QString homeFolder();
QString settingsFile();
} // namespace VirtualBoxPaths
