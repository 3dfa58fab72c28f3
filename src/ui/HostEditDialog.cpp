/*
 * Lets the user fill in four text fields and judges them through HostListEditing::check(). Each
 * edit leads to recheck(), which reads the fields anew, switches OK and sets the problem line.
 * Accepting goes through the same check, so the dialog closes as accepted only when no problem is
 * left; host() then gives the result.
 */
#include "HostEditDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLineEdit *field(const char *name, const QString &accessibleName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(accessibleName);
    return edit;
}
} // namespace

// An index outside hosts counts as a new host: with two hosts, 2 becomes -1. The list is copied,
// so later changes to the caller's list do not reach the check.
HostEditDialog::HostEditDialog(const RemoteHosts &hosts, int editedIndex, QWidget *parent)
    : QDialog(parent)
    , m_hosts(hosts)
    , m_editedIndex(editedIndex >= 0 && editedIndex < hosts.size() ? editedIndex : -1)
    , m_showProblem(m_editedIndex >= 0)
{
    setObjectName(QStringLiteral("hostEditDialog"));
    setWindowTitle(m_editedIndex >= 0 ? tr("Edit Host") : tr("Add Host"));

    m_name = field("hostName", tr("Name"), this);
    m_destination = field("hostDestination", tr("SSH destination"), this);
    m_destination->setPlaceholderText(tr("user@host"));
    m_port = field("hostPort", tr("Port"), this);
    m_port->setPlaceholderText(tr("optional"));
    m_tool = field("hostTool", tr("Remote tool"), this);
    m_tool->setPlaceholderText(QStringLiteral("VBoxManage"));

    auto *form = new QFormLayout;
    form->addRow(tr("Name:"), m_name);
    form->addRow(tr("SSH destination:"), m_destination);
    form->addRow(tr("Port:"), m_port);
    form->addRow(tr("Remote tool:"), m_tool);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("hostProblem"));
    // Plain text keeps characters such as '<' in a problem visible instead of reading them as
    // markup.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->setAccessibleName(tr("Why the host cannot be stored"));

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &HostEditDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &HostEditDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(m_buttons);

    if (m_editedIndex >= 0) {
        const HostListEditing::Fields fields = HostListEditing::fieldsOf(m_hosts.at(m_editedIndex));
        m_name->setText(fields.name);
        m_destination->setText(fields.destination);
        m_port->setText(fields.port);
        m_tool->setText(fields.tool);
    }
    // textEdited comes from the user's typing and not from setText(), so filling the fields above
    // does not count as an edit.
    for (QLineEdit *edit : { m_name, m_destination, m_port, m_tool }) {
        connect(edit, &QLineEdit::textEdited, this, [this] {
            m_showProblem = true;
            recheck();
        });
    }
    // Gives OK its first state. For a new host the button may be off while the reason stays hidden
    // until the first edit.
    recheck();
    setMinimumWidth(360);
}

// Nothing is cached: each call checks the text as it is now, against the copied list and the
// edited index.
HostListEditing::Checked HostEditDialog::checked() const
{
    return HostListEditing::check(
        { m_name->text(), m_destination->text(), m_port->text(), m_tool->text() }, m_hosts,
        m_editedIndex);
}

// Read this after the dialog was accepted, since before that the fields may still have a problem.
RemoteHost HostEditDialog::host() const
{
    return checked().host;
}

void HostEditDialog::recheck()
{
    const QString problem = checked().problem;
    // OK follows the problem even while its text is held back.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
    m_problem->setText(m_showProblem ? problem : QString());
    m_problem->setVisible(m_showProblem && !problem.isEmpty());
}

void HostEditDialog::accept()
{
    // Also reached by Return in a field: the same check as the button.
    m_showProblem = true;
    recheck();
    if (checked().problem.isEmpty())
        QDialog::accept();
}
