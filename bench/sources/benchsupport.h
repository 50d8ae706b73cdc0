#pragma once
// What several benchmarks of live reception and forwarding share.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

/** Resident memory in MiB of process pid (0: this process), from /proc/PID/statm; 0 where it cannot be read. */
inline double residentMB(qint64 pid = 0)
{
    QFile statm(pid ? QStringLiteral("/proc/%1/statm").arg(pid) : QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}
