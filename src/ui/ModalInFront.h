#pragma once

#include <functional>

class QObject;
class QWidget;

// While one of Ostrel's modal dialogs waits for an answer, it comes first: a
// tray click or a second start brings it to the front instead of opening the
// menu over it, and a window they asked for waits until it is answered.
namespace ModalInFront {
// The modal dialog up now; none: nullptr.
QWidget *activeModal();
// Brings it to the front; false when none is up.
bool raiseActiveModal();
// Runs action once no modal dialog is up: at once when none is, else after
// the last of those that follow one another. Dropped with context.
void whenNoModal(QObject *context, std::function<void()> action);
} // namespace ModalInFront
