#pragma once

// Starts the VirtualBox Manager, detached; failures are not reported.
namespace VirtualBoxLauncher {
void launch();
}
