#include "HostSubmenu.h"

#include "DisplayText.h"
#include "IconHelpers.h"
#include "MachineEntryLook.h"
#include "RemoteHostSource.h"
#include "VMMenuItem.h"

#include <QMenu>
#include <QSet>

HostSubmenu::HostSubmenu(RemoteHostSource &source, IconFor iconFor, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_iconFor(std::move(iconFor))
    , m_menu(std::make_unique<QMenu>())
{
    m_menu->setTitle(VMMenuItem::shownTitle(source.host().title()));
    m_menu->setToolTipsVisible(true);
    // As the tray menu's: its window, made at each showing, carries no
    // more icon than it needs.
    m_menu->setAttribute(Qt::WA_NativeWindow);
    m_menu->setWindowIcon(ApplicationIcon::smallIcon());
    m_statusLine = m_menu->addAction(tr("Reading the machines\u2026"));
    m_statusLine->setEnabled(false);
    m_hostKeyEntry = m_menu->addAction(tr("Check Host Key\u2026"));
    m_hostKeyEntry->setVisible(false);
    connect(m_hostKeyEntry, &QAction::triggered, this, &HostSubmenu::hostKeyCheckChosen);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &HostSubmenu::aboutToShow);
}

HostSubmenu::~HostSubmenu() = default;

QAction *HostSubmenu::menuAction() const
{
    return m_menu->menuAction();
}

VMMenuItem *HostSubmenu::makeEntry(const QString &uuid, const QString &name, bool withChoices)
{
    auto *item = new VMMenuItem(name, m_menu.get());
    if (!withChoices) {
        connect(item, &QAction::triggered, this, [this, uuid] { emit machineChosen(uuid); });
        return item;
    }
    auto *choices = new QMenu(m_menu.get());
    connect(choices->addAction(tr("Connect")), &QAction::triggered, this,
        [this, uuid] { emit connectChosen(uuid); });
    connect(choices->addAction(tr("Stop\u2026")), &QAction::triggered, this,
        [this, uuid] { emit stopChosen(uuid); });
    item->setMenu(choices);
    return item;
}

void HostSubmenu::showState(const BusyFor &busyText)
{
    const QString reason = m_source.unreachableReason();
    const QList<RemoteHostSource::Machine> &machines = m_source.machines();
    QString line;
    if (!reason.isEmpty())
        // ssh's reason may be long: bounded as a path or a reason is, and
        // its '&' shown rather than read as a shortcut mark.
        line = tr("not reachable: %1")
                   .arg(DisplayText::shown(reason, DisplayText::Use::Path)
                            .replace(QLatin1Char('&'), QStringLiteral("&&")));
    else if (!m_source.hasAnswered())
        line = tr("Reading the machines\u2026");
    else if (machines.isEmpty())
        line = tr("No virtual machines");
    if (m_statusLine->text() != line)
        m_statusLine->setText(line);
    m_statusLine->setVisible(!line.isEmpty());
    m_hostKeyEntry->setVisible(m_source.reachKind() == HostReach::Kind::HostKeyUnknown);

    // Entries are kept by machine: an open submenu keeps its place. One
    // that gains or loses its choices is made anew (a tray host that draws
    // the menu keeps a submenu it has seen).
    QHash<QString, VMMenuItem *> old = std::exchange(m_entries, {});
    QList<QAction *> order;
    for (const RemoteHostSource::Machine &machine : machines) {
        const QString key = machine.uuid.toLower();
        const bool withChoices
            = MachineEntryLook::isOn(machine.state) && machine.remoteDesktopPort.has_value();
        VMMenuItem *item = old.take(key);
        if (item && (item->menu() != nullptr) != withChoices) {
            m_menu->removeAction(item);
            item->deleteLater();
            item = nullptr;
        }
        if (!item)
            item = makeEntry(machine.uuid, machine.name, withChoices);
        if (item->machineName() != machine.name)
            item->setTitle(machine.name);
        const QString iconName = MachineEntryLook::iconNameOf(machine.state);
        if (item->data().toString() != iconName) {
            item->setIcon(m_iconFor(iconName, false));
            item->setAlternateIcon(m_iconFor(iconName, true));
            // Setting the highlighted icon shows it; nothing here
            // highlights an entry, so the normal one is shown.
            item->setHighlighted(false);
            item->setData(iconName);
        }
        // Tooltips guess at rich text: the name is escaped inside an
        // explicit rich-text one.
        const QString busy = busyText(machine.uuid);
        QString tip = DisplayText::visible(busy.isEmpty()
                ? tr("%1 (%2)").arg(DisplayText::shown(machine.name, DisplayText::Use::Name),
                    MachineEntryLook::stateName(machine.state))
                : busy)
                          .toHtmlEscaped();
        if (machine.remoteDesktopPort && busy.isEmpty())
            tip += QStringLiteral("<br>")
                + tr("Remote desktop on port %1").arg(*machine.remoteDesktopPort).toHtmlEscaped();
        const QString richTip = QStringLiteral("<qt>%1</qt>").arg(tip);
        if (item->toolTip() != richTip)
            item->setToolTip(richTip);
        item->setEnabled(busy.isEmpty());
        m_entries.insert(key, item);
        order.append(item);
    }
    for (VMMenuItem *gone : std::as_const(old)) {
        m_menu->removeAction(gone);
        gone->deleteLater();
    }
    // The machines follow the host's order, below the line and the key entry.
    QList<QAction *> actions = m_menu->actions();
    const qsizetype first = actions.indexOf(m_hostKeyEntry) + 1;
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (actions.value(first + i) == order.at(i))
            continue;
        m_menu->insertAction(actions.value(first + i), order.at(i));
        actions = m_menu->actions();
    }
}
