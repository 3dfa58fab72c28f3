#pragma once

#include "SimControl.h"
#include "VBoxFixture.h"
#include "core/RemoteHost.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A real OpenSSH server on 127.0.0.1 for one test: its own host key, an
// authorized key made for the test, and a remote environment of its own
// (HOME, XDG folders, VBOX_USER_HOME, the simulator's state), so that two
// fixtures are two hosts with their own machines. The client side gets a
// config file (identity, known_hosts of the test) to pass to ssh with -F.
// sshd runs as the current user; as root, logins are as root.
class SshdFixture
{
public:
    SshdFixture();
    ~SshdFixture();
    SshdFixture(const SshdFixture &) = delete;
    SshdFixture &operator=(const SshdFixture &) = delete;

    // Whether sshd listens; errorString() says why not.
    bool isRunning() const;
    QString errorString() const { return m_error; }
    int port() const { return m_port; }
    QString destination() const; // user@127.0.0.1
    // The host as Ostrel stores it, running the simulator (or the given tool).
    RemoteHost host(const QString &tool = SimControl::toolPath()) const;

    QString clientConfig() const; // for Connection::configFile
    QString knownHostsPath() const; // the client config's UserKnownHostsFile
    QString hostKeyPublicPath() const;
    QString knownHostsLine() const; // "[127.0.0.1]:port ssh-ed25519 AAAA…"
    void trustKey(); // writes knownHostsLine() as the only known key
    void forgetKey(); // empties known_hosts
    // One client config for several hosts: the first host's client key is
    // authorized on every host, and every host's key is trusted. Written
    // beside the first host's own config; empty if none is given.
    static QString sharedClientConfig(const QList<SshdFixture *> &hosts);
    // A new host key, with sshd restarted on the same port: a changed key
    // for a client that trusted the old one.
    bool replaceKey();

    // The remote side: its VirtualBox files and its simulator.
    QString remoteHome() const;
    QString remoteVBoxHome() const;
    QString simStateDir() const;
    SimControl &sim() { return *m_sim; }
    // VirtualBox.xml and machine files on the remote side; machines named in
    // remoteDisplayPorts get <RemoteDisplay enabled="true"> with that port.
    void writeMachines(const QList<VBoxFixture::Machine> &machines,
        const QHash<QString, int> &remoteDisplayPorts = {});

    // sshd's log, and the connections it accepted (one per handshake; the
    // sessions of a shared connection do not add to it).
    QString log() const;
    int acceptedConnections() const;

private:
    bool start();
    void stop();
    bool makeKey(const QString &path, const QString &comment);

    QTemporaryDir m_dir;
    QProcess m_sshd;
    int m_port = 0;
    QString m_user;
    QString m_error;
    std::unique_ptr<SimControl> m_sim;
};
