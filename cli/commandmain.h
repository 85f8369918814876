#pragma once
// What every command-line program does before its own work: a write past a
// file-size limit fails and is reported (not a kill with a half file left),
// and Qt's plugin folders are not scanned (every format is built in or read
// by our own code; the scan cost each run about half a millisecond).
#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace qm {

template <class Main>
int RunCommand(int argc, char** argv, Main run)
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication::setLibraryPaths(QStringList());
    const std::vector<std::string> args(argv + 1, argv + argc);
    return run(args, std::cout, std::cerr);
}

} // namespace qm
