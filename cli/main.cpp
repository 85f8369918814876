/*
 * Entry point of quillmere-render: RunCommand's common setup, then RenderMain.
 */
#include "cli/commandmain.h"
#include "cli/render.h"

int main(int argc, char** argv)
{
    return qm::RunCommand(argc, argv, qm::RenderMain);
}
