#pragma once
// Writing outputs so that a failure or a kill never leaves a half-written file
// or loses the old one, and reading outside files within a size limit.
// File names are taken as given, byte for byte.

#include "engine/status.h"

#include <string>
#include <vector>

namespace qm {

struct OutputFile {
    std::string path;
    std::string bytes;
};

// Writes every file or none. Every file is first written to a temporary file
// beside its target and closed with its errors checked; then all are renamed
// over their targets, each keeping the mode of the file it replaces. If any
// step fails, every temporary is removed and every old file is left as it was.
// A batch of several files writes a journal before its renames: a run killed
// among them is finished by the next write in that folder, so the folder holds
// the old set or the new set, never a mix. Temporaries, journals and backups
// left by a dead process of this program are cleaned when found beside a
// target. A target that exists and is not a regular file (a device, a pipe, a
// folder) is refused; a symbolic link is followed to its file; two files of
// the batch naming one file are refused. A failure says "PATH: not written:
// reason."
Status WriteFilesAtomically(const std::vector<OutputFile>& files);

// Reading outside files: only regular files (a device, pipe or folder never
// holds the reader), never more than maxBytes (a larger file is refused by its
// size before any byte is read, and a file growing meanwhile after at most
// maxBytes + 1 bytes). The result says why a read failed.
enum class FileRead { Ok, Missing, NotRegular, TooLarge, Failed };
FileRead ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes);
// The first `count` bytes of a regular file (all of a shorter one), for a
// preview; never TooLarge.
FileRead ReadRegularFileStart(const std::string& path, std::size_t count, std::string& bytes);

// ReadRegularFile with the reason in words: "FILE: no such file.", "FILE: not
// a regular file.", "FILE: the file is larger than N KB; it cannot be WHAT.",
// "FILE: the file cannot be read."
Status ReadOutsideFile(const std::string& path, std::size_t maxBytes, const std::string& what, std::string& bytes);

// True when both names denote the same file, existing or not: the same device
// and inode where both exist, else the same absolute path after resolving
// links, "." and ".." parts.
bool SameFile(const std::string& a, const std::string& b);

// The name of a temporary, journal or backup file this program makes beside
// target (kind 't', 'j' or 'b'); never longer than the longest file name the
// target could have. Exposed for tests that lay out what a killed run leaves.
std::string SideFileName(const std::string& target, char kind, int pid, unsigned serial);

} // namespace qm
