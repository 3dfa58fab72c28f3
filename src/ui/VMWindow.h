#pragma once

#include <QWidget>

// The Preferences window: Ctrl+W (Command+W on macOS) hides it, Ctrl+M
// minimises it. Closing it only hides it; it is shown again as it was.
class VMWindow : public QWidget
{
    Q_OBJECT

public:
    explicit VMWindow(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
