/*
 * Entry point of quillmere-fit: RunCommand's common setup, then FitMain.
 */
#include "cli/commandmain.h"
#include "cli/fit.h"

int main(int argc, char** argv)
{
    return qm::RunCommand(argc, argv, qm::FitMain);
}
