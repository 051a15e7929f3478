#pragma once

// The system DNS: while TUN mode is really active and the setting to adjust the
// system DNS is on, the primary network service gets a public DNS server added
// to its list; the user's own list is put back afterwards.
//
// One interface, one implementation per platform (chosen by the build):
//   macOS   NetworkSetupDns: the primary service's servers through route and networksetup
//   Linux   UnsupportedSystemDns: there is no one system DNS list a program may
//           edit on a Linux desktop; every call answers false with the reason
// and RecordingSystemDns for tests of the callers. GUI thread only.

#include <QCoroTask>
#include <QList>
#include <QString>

namespace tv::core {

class SystemDns
{
public:
    virtual ~SystemDns() = default;

    // The platform's implementation, created at first use and kept until exit.
    static SystemDns &instance();

    // Without `restore`: adds the public server to the primary service's list
    // (remembering the user's own list first). With it: puts the remembered
    // list back. False when nothing could be changed; failureReason() says why.
    virtual QCoro::Task<bool> setDns(bool restore) = 0;

    QString failureReason() const { return m_failureReason; }

protected:
    QString m_failureReason;
};

class UnsupportedSystemDns : public SystemDns
{
public:
    static QString reason();
    QCoro::Task<bool> setDns(bool restore) override;
};

class RecordingSystemDns : public SystemDns
{
public:
    QList<bool> calls; // the restore flag of each call
    bool answer = true;
    QString reason;

    QCoro::Task<bool> setDns(bool restore) override;
};

} // namespace tv::core
