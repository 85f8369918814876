#include "cli/fit.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <iostream>

int main(int argc, char** argv)
{
#ifdef SIGXFSZ
    // Past a file-size limit a write must fail and be reported.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    QCoreApplication::setLibraryPaths(QStringList());
    std::vector<std::string> args(argv + 1, argv + argc);
    return qm::FitMain(args, std::cout, std::cerr);
}
