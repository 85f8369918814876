// What a hostile input file costs quillmere-render before it is refused: small
// pictures whose headers claim huge sizes, and a sparse wavefront file far
// over the size limit. Prints each run's wall time, peak memory and status.
// Usage: hostile_inputs PATH/TO/quillmere-render
#include "support/hostilefiles.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The parent's environment, passed unchanged to each spawned run.
extern char** environ;

namespace {

// status stays -1 when the spawn fails or the child ends without a normal exit, such as being
// killed by a signal.
struct Cost {
    double seconds = 0.0;
    double peakMiB = 0.0;
    int status = -1;
};

// args[0] is used as the program path directly, with no shell and no PATH search. wait4 is used
// instead of waitpid so that the child's own resource usage comes back with its status.
Cost run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // In the child, standard output and error are reopened on /dev/null, so the renderer's
    // messages do not mix into the table.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    Cost c;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0)
        return c;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
        c.status = WEXITSTATUS(status);
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // ru_maxrss is read as KiB, so dividing by 1024 gives MiB.
    c.peakMiB = usage.ru_maxrss / 1024.0;
    posix_spawn_file_actions_destroy(&quiet);
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: hostile_inputs PATH/TO/quillmere-render\n");
        return 2;
    }
    namespace fs = std::filesystem;
    // The folder is named after this process's id, so two runs at once do not share files.
    const fs::path dir = fs::temp_directory_path() / ("hostile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"jpeg-8192x8192.jpg", qmtest::JpegClaiming(8192, 8192)},
        {"jpeg-4000x4000.jpg", qmtest::JpegClaiming(4000, 4000)},
        {"png-100000x100000.png", qmtest::PngClaiming(100000, 100000)},
        {"png-5000x5000.png", qmtest::PngClaiming(5000, 5000)},
        {"bmp-30000x30000.bmp", qmtest::BmpClaiming(30000, 30000)},
        {"bmp-5000x5000.bmp", qmtest::BmpClaiming(5000, 5000)},
        {"tiff-65535x65535.tif", qmtest::TiffClaiming(65535, 65535)},
        {"fits-8192x8192.fits", qmtest::FitsClaiming(8192, 8192)},
        {"fits-4000x4000.fits", qmtest::FitsClaiming(4000, 4000)},
    };
    std::printf("%-24s %8s %10s %10s %6s\n", "file", "bytes", "seconds", "peak MiB", "exit");
    for (const auto& [name, bytes] : files) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the renderer opens it.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        const Cost c = run({argv[1], "planet", "--input", (dir / name).string(), "-o", (dir / "out.png").string()});
        std::printf("%-24s %8zu %10.3f %10.1f %6d\n", name.c_str(), bytes.size(), c.seconds, c.peakMiB, c.status);
    }
    const fs::path wft = dir / "sparse-300MB.wft";
    // Creating an empty file and then growing it with resize_file gives 300 << 20 = 314572800
    // bytes of apparent size without writing any data.
    std::ofstream(wft).close();
    fs::resize_file(wft, std::uintmax_t(300) << 20);
    const Cost c = run({argv[1], "star", "--wft", wft.string(), "-o", (dir / "out.png").string()});
    std::printf("%-24s %8s %10.3f %10.1f %6d\n", "sparse-300MB.wft", "300M", c.seconds, c.peakMiB, c.status);
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing. The exit is 0 whatever the
    // runs did, because the table only reports.
    fs::remove_all(dir, ec);
    return 0;
}
