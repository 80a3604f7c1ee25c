#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A DNS server process on loopback (127.0.0.1:53 unless told another port) for the
// lifetime of the object, with a temporary folder for its log. Whatever happens,
// the server ends with the object: asked to end first, killed when it does not.
class ServerProcess
{
public:
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool isRunning() const { return m_process.state() == QProcess::Running; }

protected:
    explicit ServerProcess(QProcess::ProcessChannelMode channels);
    ~ServerProcess();
    // Starts `program` and waits until it answers DNS on 127.0.0.1:`port`.
    void start(const QString& program, const QStringList& arguments, quint16 port = 53);
    // The environment of the process, from the next start() on.
    void setEnvironment(const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
    }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// Starts a DNS server process and waits until it answers on 127.0.0.1:`port`.
void StartDnsServerProcess(QProcess& process, const QString& program, const QStringList& arguments,
                           quint16 port = 53);

// Ends a process: asked to end first, killed when it does not.
void EndProcess(QProcess& process);

// Why DNS tests cannot run here, or an empty string when they can.
QString IsolationProblem();

// The reverse-lookup name of an address: 1.2.0.192.in-addr.arpa, or the
// ip6.arpa name of an IPv6 address.
QByteArray ReverseName(const QByteArray& address);
