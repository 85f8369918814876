/*
 * Gathers the status bar's memory figures: on Windows from GlobalMemoryStatusEx, elsewhere by
 * reading /proc/meminfo and parsing it with ParseMeminfo; MemoryStatusText formats either result.
 */
#include "app/platform.h"

#include <QFile>
#include <QList>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace qm {

// Each line is simplified and split on spaces, so "MemTotal:   8000000 kB" gives "MemTotal:",
// "8000000" and "kB", and the kB value becomes 8192000000 bytes. Lines with fewer than two fields
// or a non-numeric second field are skipped. A key that never appears leaves its figure at zero.
MemoryFigures ParseMeminfo(const QByteArray& text)
{
    MemoryFigures m;
    unsigned long long swapTotal = 0, swapFree = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        bool ok = false;
        const unsigned long long kb = parts[1].toULongLong(&ok);
        if (!ok)
            continue;
        if (parts[0] == "MemTotal:")
            m.total = kb * 1024;
        else if (parts[0] == "MemAvailable:")
            m.available = kb * 1024;
        else if (parts[0] == "SwapTotal:")
            swapTotal = kb * 1024;
        else if (parts[0] == "SwapFree:")
            swapFree = kb * 1024;
    }
    // Virtual memory: what RAM and swap together can hold.
    m.virtualTotal = m.total + swapTotal;
    m.virtualAvailable = m.available + swapFree;
    return m;
}

MemoryFigures QueryMemory()
{
#ifdef Q_OS_WIN
    MemoryFigures m;
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) {
        m.total = status.ullTotalPhys;
        m.available = status.ullAvailPhys;
        m.virtualTotal = status.ullTotalVirtual;
        m.virtualAvailable = status.ullAvailVirtual;
    }
    return m;
#else
    // Files under /proc report a size of zero and an end at once, so they are
    // read line by line until a read returns nothing.
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray text;
    // Reading stops at the first empty read or after 1000 lines, and each read is capped by 4096.
    for (int lines = 0; lines < 1000; ++lines) {
        const QByteArray line = f.readLine(4096);
        if (line.isEmpty())
            break;
        text += line;
    }
    return ParseMeminfo(text);
#endif
}

// KB divides bytes by 1024 and MB by 1048576, both rounding down, so 8192000000 bytes show as
// 8000000 KB and 7812 MB.
QString MemoryStatusText(const MemoryFigures& m)
{
    return QStringLiteral("Memory: %1 KB, %2 KB free; virtual: %3 MB, %4 MB free")
        .arg(m.total / 1024)
        .arg(m.available / 1024)
        .arg(m.virtualTotal / 1048576)
        .arg(m.virtualAvailable / 1048576);
}

} // namespace qm
