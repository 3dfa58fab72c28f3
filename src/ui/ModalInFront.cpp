#include "ModalInFront.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <utility>

QWidget *ModalInFront::activeModal()
{
    return QApplication::activeModalWidget();
}

bool ModalInFront::raiseActiveModal()
{
    QWidget *modal = activeModal();
    if (!modal)
        return false;
    modal->show();
    modal->raise();
    modal->activateWindow();
    return true;
}

void ModalInFront::whenNoModal(QObject *context, std::function<void()> action)
{
    QWidget *modal = activeModal();
    if (!modal) {
        action();
        return;
    }
    // Looked at again once it is answered or gone: another may follow it
    // (a folder chooser after an alert).
    auto fired = std::make_shared<bool>(false);
    QPointer<QObject> guard(context);
    const auto again = [fired, guard, action] {
        if (std::exchange(*fired, true) || !guard)
            return;
        QTimer::singleShot(0, guard, [guard, action] { whenNoModal(guard, action); });
    };
    QObject::connect(modal, &QObject::destroyed, context, again);
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        QObject::connect(dialog, &QDialog::finished, context, again);
    else
        QTimer::singleShot(250, context, again); // no signal to wait for
}
