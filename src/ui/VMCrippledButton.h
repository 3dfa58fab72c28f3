#pragma once

#include <QAbstractButton>

// A button that is only shown, for the application icon: it ignores mouse
// clicks, never takes the keyboard focus, and accessibility clients are told
// it is invisible (see VMCrippledButtonAccessible).
class VMCrippledButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit VMCrippledButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
