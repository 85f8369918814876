#pragma once
// What the engine asks of the operating system, in one place: zeroed pages,
// the process number, a file created only if it is new, and a rename that
// replaces its target. POSIX and Windows each have their half in platform.cpp.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qm::platform {

// Zeroed memory of whole pages; the system supplies each page when it is
// first touched. Throws std::bad_alloc.
void* AllocatePages(std::size_t bytes);
void FreePages(void* pages, std::size_t bytes) noexcept;

int ProcessId();

// A new file opened for binary writing; nullptr with errno set (EEXIST when
// the name is taken) if it cannot be made.
std::FILE* CreateNewFile(const std::filesystem::path& path);

// Renames from to to, replacing a file already there.
void RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// Whether a process of this number is running (one this process may not
// signal counts as running).
bool ProcessAlive(int pid);

// Gives file the permission bits of model, where the system has them.
void CopyMode(const std::filesystem::path& model, const std::filesystem::path& file);

} // namespace qm::platform
