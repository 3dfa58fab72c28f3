#pragma once

#include <QAction>
#include <QImage>
#include <QString>

// An entry of the tray menu with a normal and a highlighted icon, switched by
// setHighlighted(). The title shows as given, made safe: characters that
// would act (bidirectional controls, tabs, line breaks) show as marks, a
// long title is elided in the middle to maxTitleWidth(), and '&' is escaped
// (Qt would read it as a mnemonic); machineName() returns the title as given.
class VMMenuItem : public QAction
{
    Q_OBJECT

public:
    explicit VMMenuItem(const QString &title, QObject *parent = nullptr);

    // "A&B" becomes "A&&B".
    static QString escapedTitle(const QString &title);
    // The entry's text for a title.
    static QString shownTitle(const QString &title);
    // The widest a title is shown, in pixels of the menu's font.
    static int maxTitleWidth();
    QString machineName() const { return m_title; }
    void setTitle(const QString &title);

    // Keeps a copy with a display size of 10 x 10 points as the normal
    // (highlighted) icon and shows the image itself. A null image removes
    // the stored icon and leaves the entry without an image.
    void setIcon(const QImage &image);
    void setAlternateIcon(const QImage &image);
    // Shows the stored icon for the state when there is one; otherwise the
    // shown image stays.
    void setHighlighted(bool highlighted);

    QImage normalIcon() const { return m_normalIcon; }
    QImage alternateIcon() const { return m_alternateIcon; }
    // The image the entry shows now; null when none.
    QImage shownImage() const { return m_shown; }

private:
    void show(const QImage &image);

    QString m_title;
    QImage m_normalIcon;
    QImage m_alternateIcon;
    QImage m_shown;
};
