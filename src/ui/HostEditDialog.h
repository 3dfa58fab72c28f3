#pragma once

#include "HostListEditing.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The small dialog that adds or edits one host of the Preferences window's
// list. OK stays off, and the reason is shown, while the fields make no
// host that may be stored.
class HostEditDialog : public QDialog
{
    Q_OBJECT

public:
    // editedIndex: the host being edited in hosts; -1 for a new one.
    HostEditDialog(const RemoteHosts &hosts, int editedIndex, QWidget *parent = nullptr);

    int editedIndex() const { return m_editedIndex; }
    // The host the fields make, trimmed.
    RemoteHost host() const;

public slots:
    void accept() override;

private:
    HostListEditing::Checked checked() const;
    void recheck();

    RemoteHosts m_hosts;
    int m_editedIndex;
    // A new host's empty fields are not yet an error worth showing.
    bool m_showProblem;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_destination = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_tool = nullptr;
    QLabel *m_problem = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
