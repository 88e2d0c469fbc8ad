#pragma once

#include "platform/DeviceSources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// A stand-in for /sys, /proc and /etc: while it lives, DeviceSources reads below a temporary
// folder, which starts out empty (no serial, no machine id, no routes).
class FakeDeviceTree
{
public:
    FakeDeviceTree() { DeviceSources::setRootDirectory(m_dir.path()); }
    ~FakeDeviceTree() { DeviceSources::setRootDirectory(QString()); }
    FakeDeviceTree(const FakeDeviceTree &) = delete;
    FakeDeviceTree &operator=(const FakeDeviceTree &) = delete;

    QString path(const QString &absolutePath) const { return m_dir.path() + absolutePath; }

    bool write(const QString &absolutePath, const QByteArray &content) const
    {
        const QString target = path(absolutePath);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        const bool written =
            file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
        forgetReadValues();
        return written;
    }

    void remove(const QString &absolutePath) const
    {
        QFile::remove(path(absolutePath));
        forgetReadValues();
    }

    // A machine whose identity files change is another machine: what was read once is read again.
    void forgetReadValues() const { DeviceSources::setRootDirectory(m_dir.path()); }

    // A typical machine: firmware serial, model and vendor, a machine id, one default route.
    void writeTypicalMachine(const QByteArray &serial = "C02XK1ABJGH5\n") const
    {
        write(QStringLiteral("/sys/class/dmi/id/product_serial"), serial);
        write(QStringLiteral("/sys/class/dmi/id/product_name"), "ThinkPad X1 Carbon\n");
        write(QStringLiteral("/sys/class/dmi/id/sys_vendor"), "LENOVO\n");
        write(QStringLiteral("/etc/machine-id"), "5f0a1b2c3d4e5f60718293a4b5c6d7e8\n");
        write(QStringLiteral("/etc/os-release"),
              "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"14.5\"\nVERSION=\"14.5 (test)\"\n");
        write(QStringLiteral("/etc/machine-info"), "PRETTY_HOSTNAME=\"A B&C\"\n");
        write(QStringLiteral("/proc/net/route"),
              "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
              "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
        write(QStringLiteral("/sys/class/net/eth0/address"), "3c:22:fb:0a:1b:2c\n");
    }

private:
    QTemporaryDir m_dir;
};
