#include "QtUserPrompts.h"

#include "DisplayText.h"
#include "WindowStacking.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

QtUserPrompts::QtUserPrompts(QObject *parent)
    : QObject(parent)
{
}

template <typename Result, typename Function> Result QtUserPrompts::onMainThread(Function function)
{
    if (QThread::currentThread() == thread())
        return function();
    Result result {};
    QMetaObject::invokeMethod(
        this, [&] { result = function(); }, Qt::BlockingQueuedConnection);
    return result;
}

void QtUserPrompts::showInformativeAsPlainText(QMessageBox &box)
{
    // QMessageBox's text format does not reach the informative label, which
    // would otherwise render markup from a path and open links in it.
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
}

QString QtUserPrompts::shownAlertText(const QString &text)
{
    return DisplayText::shown(text, DisplayText::Use::Output);
}

UserPrompts::Answer QtUserPrompts::showAlert(const Alert &alert)
{
    return showAlert(alert, QString());
}

UserPrompts::Answer QtUserPrompts::showAlert(const Alert &alert, const QString &leave)
{
    return onMainThread<Answer>([this, &alert, &leave] {
        // The user already chose to leave: nothing more to ask or to say.
        if (m_leaving)
            return Answer::Leave;
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QApplication::applicationDisplayName());
        // Machine names and tool output may hold '<' or '&'; what made the
        // texts bounded the names in them, and controls show as marks here
        // whoever made them.
        box.setTextFormat(Qt::PlainText);
        box.setText(shownAlertText(alert.message));
        box.setInformativeText(shownAlertText(alert.informative));
        showInformativeAsPlainText(box);
        if (!alert.details.isEmpty())
            box.setDetailedText(shownAlertText(alert.details));
        QPushButton *defaultButton = box.addButton(alert.defaultButton, QMessageBox::AcceptRole);
        if (!alert.alternateButton.isEmpty())
            box.addButton(alert.alternateButton,
                alert.escapeDismisses ? QMessageBox::ActionRole : QMessageBox::RejectRole);
        QPushButton *leaveButton
            = leave.isEmpty() ? nullptr : box.addButton(leave, QMessageBox::DestructiveRole);
        // Escape and the window's close button need a button to press: an
        // unseen one.
        QPushButton *dismissButton = nullptr;
        if (alert.escapeDismisses) {
            dismissButton = box.addButton(QString(), QMessageBox::RejectRole);
            dismissButton->hide();
            box.setEscapeButton(dismissButton);
        }
        box.setDefaultButton(defaultButton);
        WindowStacking::keepAbovePanels(&box);
        box.activateWindow();
        box.exec();
        if (leaveButton && box.clickedButton() == leaveButton) {
            leaveApplication();
            return Answer::Leave;
        }
        if (dismissButton && box.clickedButton() == dismissButton)
            return Answer::Dismissed;
        return box.clickedButton() == defaultButton ? Answer::Default : Answer::Alternate;
    });
}

void QtUserPrompts::leaveApplication()
{
    m_leaving = true;
    // Queued, so it also ends a start-up that has not reached the event loop yet.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

std::optional<QString> QtUserPrompts::chooseApplicationFolder()
{
    return onMainThread<std::optional<QString>>([this]() -> std::optional<QString> {
        if (m_leaving)
            return std::nullopt;
#ifdef Q_OS_MACOS
        const QString chosen = QFileDialog::getOpenFileName(nullptr, tr("Locate VirtualBox"),
            QStringLiteral("/Applications"), tr("Applications (*.app)"));
#else
        const QString chosen = QFileDialog::getExistingDirectory(
            nullptr, tr("Locate the VirtualBox installation folder"), QStringLiteral("/usr/lib"));
#endif
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    });
}
