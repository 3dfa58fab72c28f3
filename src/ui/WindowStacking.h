#pragma once

class QWidget;

// Keeps Ostrel's dialogs above its Preferences window, which itself stays
// above other applications' windows: the dialog stays on top as well and is
// made transient for the topmost such window of Ostrel's, which window
// managers keep it above. Call before the dialog is shown.
namespace WindowStacking {
void keepAbovePanels(QWidget *dialog);
} // namespace WindowStacking
