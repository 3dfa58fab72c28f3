/*
 * Makes accessibility clients see an icon-only button as an invisible widget without name or
 * actions, through a factory that answers for that one class name.
 */
#include "VMCrippledButtonAccessible.h"

#include "VMCrippledButton.h"

namespace {
QAccessibleInterface *factory(const QString &className, QObject *object)
{
    if (className == QLatin1String("VMCrippledButton") && object && object->isWidgetType())
        return new VMCrippledButtonAccessible(static_cast<QWidget *>(object));
    // Null tells Qt that this factory does not serve the object, so the lookup goes on elsewhere.
    return nullptr;
}
} // namespace

VMCrippledButtonAccessible::VMCrippledButtonAccessible(QWidget *widget)
    : QAccessibleWidget(widget, QAccessible::NoRole)
{
}

void VMCrippledButtonAccessible::install()
{
    // A local static is initialised once, so every button's constructor can call this.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessible::State VMCrippledButtonAccessible::state() const
{
    QAccessible::State state;
    state.invisible = true;
    return state;
}

QString VMCrippledButtonAccessible::text(QAccessible::Text) const
{
    return QString();
}

void *VMCrippledButtonAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // No actions: nothing to press, nothing to focus.
    if (type == QAccessible::ActionInterface)
        return nullptr;
    return QAccessibleWidget::interface_cast(type);
}
