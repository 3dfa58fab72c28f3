#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throw-away home folder for one test: HOME, XDG_CONFIG_HOME and
// VBOX_USER_HOME point into it while the fixture lives, and it can write
// VirtualBox's settings files the way VirtualBox 7 writes them.
class VBoxFixture
{
public:
    struct Machine
    {
        QString name;
        QString uuid; // without braces
        QString src; // empty: "<vboxHome>/Machines/<name>/<name>.vbox"
    };

    VBoxFixture();
    ~VBoxFixture();

    QString home() const;
    QString vboxHome() const; // folder that holds VirtualBox.xml
    QString settingsPath() const; // .../VirtualBox.xml
    QString ostrelSettingsPath() const; // $XDG_CONFIG_HOME/ostrel/ostrel.json
    QString simStateDir() const; // state folder for the simulator

    // Writes VirtualBox.xml registering the machines and one .vbox file per
    // machine (a realistic Hardware section unless minimal is true).
    void writeVirtualBox(const QList<Machine> &machines, bool minimal = true);
    // Writes a machine settings file with the given name and uuid attribute.
    static void writeMachineFile(const QString &path, const QString &name,
        const QString &uuidAttribute, bool minimal = true);
    static void writeFile(const QString &path, const QByteArray &content);

    // A machine with a made-up but well-formed UUID.
    static Machine machine(const QString &name, int number);
    static QString uuidFor(int number);

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldConfig, m_oldVbox, m_oldData;
};
