#pragma once

#include <QAccessibleWidget>

// What accessibility clients get for a VMCrippledButton: an object in the
// invisible state, without name, description or actions, so screen readers
// pass over it. Qt has no way to leave a child widget out of the tree, so
// this is the nearest to being ignored.
class VMCrippledButtonAccessible : public QAccessibleWidget
{
public:
    explicit VMCrippledButtonAccessible(QWidget *widget);

    // Registers the interface factory once per process.
    static void install();

    QAccessible::State state() const override;
    QString text(QAccessible::Text type) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;
};
