/*
 * Implements the operating-system calls declared in platform.h twice, and the build picks one:
 * Win32 calls under _WIN32, POSIX calls otherwise. The functions share no state. The one rule
 * between them is that FreePages must get the same byte count that AllocatePages was given,
 * because the POSIX half passes it to munmap.
 */
#include "engine/platform.h"

#include <cerrno>
#include <new>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qm::platform {

#ifdef _WIN32

void* AllocatePages(std::size_t bytes)
{
    // Reserving and committing together gives zeroed pages. FreePages releases the whole region
    // with MEM_RELEASE and a size of 0.
    void* p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void FreePages(void* pages, std::size_t) noexcept
{
    ::VirtualFree(pages, 0, MEM_RELEASE);
}

int ProcessId()
{
    return ::_getpid();
}

std::FILE* CreateNewFile(const std::filesystem::path& path)
{
    const int fd = ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::_fdopen(fd, "wb");
    // When _fdopen fails, the descriptor is closed so it does not leak. errno is saved around
    // _close so the caller sees the fdopen error.
    if (!f) {
        const int err = errno;
        ::_close(fd);
        errno = err;
    }
    return f;
}

void RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec)
{
    ec.clear();
    // WRITE_THROUGH returns only after the move is flushed. A failure turns GetLastError into a
    // system_category error_code.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ec = std::error_code(int(::GetLastError()), std::system_category());
}

bool ProcessAlive(int pid)
{
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // A process that exists but refuses query access still counts as running, as with EPERM on
    // POSIX.
    if (!h)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    ::CloseHandle(h);
    return running;
}

void CopyMode(const std::filesystem::path& model, const std::filesystem::path& file)
{
    // A read-only file stays read-only; Windows has no other bits to keep.
    const DWORD attributes = ::GetFileAttributesW(model.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(file.c_str(), ::GetFileAttributesW(file.c_str()) | FILE_ATTRIBUTE_READONLY);
}

#else

void* AllocatePages(std::size_t bytes)
{
    // An anonymous private mapping comes back zero-filled, and each page is supplied on first
    // touch.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void FreePages(void* pages, std::size_t bytes) noexcept
{
    ::munmap(pages, bytes);
}

int ProcessId()
{
    return int(::getpid());
}

std::FILE* CreateNewFile(const std::filesystem::path& path)
{
    // "x": fail rather than reuse a file that is already there.
    return std::fopen(path.c_str(), "wbx");
}

void RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec)
{
    std::filesystem::rename(from, to, ec);
}

bool ProcessAlive(int pid)
{
    // Signal 0 only checks that the process exists. EPERM means it exists under another owner. The
    // pid > 0 test keeps 0 and negatives, which kill treats as process groups, out.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

void CopyMode(const std::filesystem::path& model, const std::filesystem::path& file)
{
    struct stat st;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits. If stat fails, the file is left unchanged.
    if (::stat(model.c_str(), &st) == 0)
        ::chmod(file.c_str(), st.st_mode & 07777);
}

#endif

} // namespace qm::platform
