#pragma once

#include "StopDialog.h"
#include "VMAppController.h"

#include <QObject>
#include <QTimer>
#include <functional>

// Acts on the stop dialog as soon as it shows: its modal run starts from the
// event loop, inside whatever the test is waiting for.
class DialogWatcher
{
public:
    DialogWatcher(VMAppController &controller, std::function<void(StopDialog *)> act)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, &controller, act] {
            StopDialog *dialog = controller.shutWindow();
            if (!dialog || !dialog->isVisible() || dialog->isStopping() || m_acted)
                return;
            m_acted = true;
            ++shown;
            act(dialog);
        });
        m_timer.start(5);
    }
    // Ready for the next showing.
    void rearm() { m_acted = false; }
    int shown = 0;

private:
    QTimer m_timer;
    bool m_acted = false;
};
