#include "QtUserPrompts.h"

#include "WindowStacking.h"

#include <QApplication>
#include <QFileDialog>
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

UserPrompts::Answer QtUserPrompts::showAlert(const Alert &alert)
{
    return onMainThread<Answer>([&alert] {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QApplication::applicationDisplayName());
        // Machine names and tool output may hold '<' or '&'.
        box.setTextFormat(Qt::PlainText);
        box.setText(alert.message);
        box.setInformativeText(alert.informative);
        if (!alert.details.isEmpty())
            box.setDetailedText(alert.details);
        QPushButton *defaultButton = box.addButton(alert.defaultButton, QMessageBox::AcceptRole);
        if (!alert.alternateButton.isEmpty())
            box.addButton(alert.alternateButton, QMessageBox::RejectRole);
        box.setDefaultButton(defaultButton);
        WindowStacking::keepAbovePanels(&box);
        box.activateWindow();
        box.exec();
        return box.clickedButton() == defaultButton ? Answer::Default : Answer::Alternate;
    });
}

std::optional<QString> QtUserPrompts::chooseApplicationFolder()
{
    return onMainThread<std::optional<QString>>([]() -> std::optional<QString> {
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
