#pragma once

#include <QTableView>

// The machine table: Ctrl+A (Command+A on macOS) selects every row. Drags
// and drops are accepted only from the table itself.
class VMTableView : public QTableView
{
    Q_OBJECT

public:
    explicit VMTableView(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
