/*
 * Writes batches of output files all or nothing, and reads outside files under a size cap. Each
 * output is first written to a side file beside its target. A batch of several files then makes
 * hard-link backups of the old files and one journal per folder, and only then renames the
 * temporaries over the targets. Any failure restores the old files and discards every side file.
 * Side-file names carry the writer's process id, so a later write in the same folder (cleanFolder)
 * can replay a dead run's journals and remove its leftovers. Reads go through readRegular, which
 * checks the file's type and size before reading and caps the bytes read.
 */
#include "engine/safefile.h"

#include "engine/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#ifdef _WIN32
#include <cwctype>
#endif

namespace qm {

namespace fs = std::filesystem;

namespace {

// The serial part of every side-file name this process makes; with the pid it keeps names apart,
// and each retry in writeSideFile takes the next value.
std::atomic<unsigned> g_serial{0};

// When this process began, as file times go, less the coarsest timestamps of
// common file systems (two seconds): side files older than this whose process
// is gone are stale.
const fs::file_time_type g_started = fs::file_time_type::clock::now() - std::chrono::seconds(2);

// The longest file name, in bytes, that side-file names are fitted into; SideFileName cuts the
// target's part so that the name and its suffix together stay within it.
constexpr std::size_t kLongestName = 255;
// The first line of every journal; readJournal ignores any file that does not begin with it, and
// the records start right after its length.
constexpr const char* kJournalHeader = "quillmere journal 1\n";

// The file a name finally denotes: absolute, links followed as far as they
// exist, "." and ".." resolved.
fs::path resolved(const std::string& name)
{
    // Each step falls back when it fails: a name that absolute() cannot complete is used as given,
    // and a path that weakly_canonical cannot resolve is kept unresolved.
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(name), ec);
    if (ec)
        p = fs::path(name);
    fs::path c = fs::weakly_canonical(p, ec);
    return (ec ? p : c).lexically_normal();
}

// A system error in the program's words.
std::string reasonOf(const std::error_code& ec)
{
    // Comparing portable conditions rather than raw values lets these checks match any category's
    // error that maps to the condition.
    const std::error_condition c = ec.default_error_condition();
    if (c == std::errc::no_such_file_or_directory)
        return "its folder does not exist";
    if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted)
        return "permission denied";
    if (c == std::errc::no_space_on_device)
        return "the disk is full";
    if (c == std::errc::read_only_file_system)
        return "the file system is read-only";
    if (c == std::errc::is_a_directory)
        return "it is a folder";
    if (c == std::errc::not_a_directory)
        return "a part of its folder is not a folder";
    if (c == std::errc::filename_too_long)
        return "the name is too long";
#ifdef EDQUOT
    // EDQUOT has no std::errc name, so it is matched by value, and only where the platform defines
    // it.
    if (ec.value() == EDQUOT && ec.category() == std::generic_category())
        return "the disk quota is exceeded";
#endif
    // Any other error keeps the system's message with its first letter lowered, to read inside
    // "PATH: not written: reason."; an empty message becomes a generic phrase.
    std::string m = ec.message();
    if (!m.empty())
        m[0] = char(std::tolower(static_cast<unsigned char>(m[0])));
    return m.empty() ? "the system refused" : m;
}

std::string reasonOfErrno(int err)
{
    // err can be 0 when a write came up short without setting errno; it is then reported as EIO
    // rather than turned into a success message.
    return reasonOf(std::error_code(err != 0 ? err : EIO, std::generic_category()));
}

Status notWritten(const std::string& path, const std::string& why)
{
    return Status::failure(path + ": not written: " + why + ".");
}

// Digits come out most significant first: 100 gives "2s" (2 * 36 + 28), and 0 gives "0" because
// the loop runs once.
std::string base36(unsigned long v)
{
    std::string s;
    do {
        s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
        v /= 36;
    } while (v != 0);
    return s;
}

// The leading bytes of a name, cut before a UTF-8 continuation byte.
std::string headOf(const std::string& name, std::size_t most)
{
    // Steps back while the byte at the cut is a continuation byte (10xxxxxx), so a multibyte
    // character is never split and at most `most` bytes are kept.
    if (name.size() <= most)
        return name;
    std::size_t n = most;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xc0) == 0x80)
        --n;
    return name.substr(0, n);
}

// What a side file's name says: its kind and the process that made it.
struct SideFile {
    // kind is 't', 'j' or 'b', the only letters parseSideName accepts; pid stays -1 until a name
    // parses.
    char kind = 0;
    long pid = -1;
};

// NAME.qm<kind><pid>.<serial>~, both numbers in base 36.
bool parseSideName(const std::string& name, SideFile& out)
{
    // The shortest name that can parse, ".qmt1.1~", has 8 bytes.
    if (name.size() < 8 || name.back() != '~')
        return false;
    // rfind takes the last ".qm", so a target whose own name contains ".qm" still parses.
    const std::size_t mark = name.rfind(".qm");
    if (mark == std::string::npos || mark + 4 >= name.size())
        return false;
    const char kind = name[mark + 3];
    if (kind != 't' && kind != 'j' && kind != 'b')
        return false;
    // rest is the text between the kind letter and the tilde, "<pid>.<serial>": "a.qmt1z.3~" gives
    // kind 't' and rest "1z.3".
    const std::string rest = name.substr(mark + 4, name.size() - mark - 5);
    const std::size_t dot = rest.find('.');
    // Both numbers must be non-empty, and rest is at most 20 characters.
    if (dot == 0 || dot == std::string::npos || dot + 1 >= rest.size() || rest.size() > 20)
        return false;
    long pid = 0;
    // Only lowercase base-36 digits pass. The pid is decoded and the serial only checked: "1z"
    // gives pid 1 * 36 + 35 = 71.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
        if (i == dot)
            continue;
        if (!digit)
            return false;
        if (i < dot)
            pid = pid * 36 + (c <= '9' ? c - '0' : c - 'a' + 10);
    }
    // Pids outside 1 .. 2^30 are refused, so the int cast in isStale keeps the value.
    if (pid <= 0 || pid > (1l << 30))
        return false;
    out.kind = kind;
    out.pid = pid;
    return true;
}

// A side file left by a process that has ended before this one began.
bool isStale(const fs::directory_entry& e, const SideFile& side)
{
    std::error_code ec;
    // Only regular files that are not links can be judged stale, so links beside a target are
    // never removed as leftovers.
    if (!e.is_regular_file(ec) || e.is_symlink(ec))
        return false;
    const fs::file_time_type written = e.last_write_time(ec);
    // A file written after this process began, less the two-second margin, may belong to a live
    // writer and is kept; an unreadable time also keeps it.
    if (ec || written >= g_started)
        return false;
    // A side file carrying this process's own pid predates this run, so its pid was reused and the
    // file is stale; any other file is stale only when its owner is no longer running.
    return side.pid == platform::ProcessId() || !platform::ProcessAlive(int(side.pid));
}

// A journal: the header, then for each renaming the temporary's and the
// target's names in the journal's folder, each as its length and its bytes.
std::string journalText(const std::vector<std::pair<std::string, std::string>>& renames)
{
    // Renaming "a.qmt1.0~" to "a" adds the lines "9", "a.qmt1.0~", "1" and "a" after the header.
    std::string t = kJournalHeader;
    for (const auto& [from, to] : renames)
        for (const std::string* name : {&from, &to})
            t += std::to_string(name->size()) + "\n" + *name + "\n";
    return t;
}

bool plainName(const std::string& name)
{
    // A plain name stays in the journal's folder: no separator, no "." or "..", no NUL, so a
    // journal cannot direct a rename elsewhere.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The renamings a journal lists; only plain names, each temporary a
// temporary of this program for a target of its own name.
std::vector<std::pair<std::string, std::string>> readJournal(const fs::path& journal)
{
    std::string text;
    // A journal over 1 MiB, or one without the header, is ignored whole.
    if (ReadRegularFile(journal.string(), 1u << 20, text) != FileRead::Ok || text.rfind(kJournalHeader, 0) != 0)
        return {};
    std::vector<std::string> names;
    std::size_t at = std::strlen(kJournalHeader);
    while (at < text.size()) {
        const std::size_t eol = text.find('\n', at);
        // A length field has at most four digits, checked before decoding; an empty field gives an
        // empty name, which plainName later refuses.
        if (eol == std::string::npos || eol - at > 4)
            return {};
        std::size_t n = 0;
        for (std::size_t i = at; i < eol; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return {};
            n = n * 10 + std::size_t(text[i] - '0');
        }
        // The name's bytes must be followed by their own newline; a journal cut off mid-record is
        // refused whole rather than partly replayed.
        if (eol + 1 + n >= text.size() || text[eol + 1 + n] != '\n')
            return {};
        names.push_back(text.substr(eol + 1, n));
        at = eol + 2 + n;
    }
    std::vector<std::pair<std::string, std::string>> renames;
    for (std::size_t i = 0; i + 1 < names.size(); i += 2) {
        SideFile side;
        const std::string& from = names[i];
        const std::string& to = names[i + 1];
        // The target must be the one the temporary was made for: the temporary must begin with the
        // target's leading bytes, cut at the length that precedes ".qm", as SideFileName cuts
        // them.
        if (!plainName(from) || !plainName(to) || !parseSideName(from, side) || side.kind != 't' ||
            from.rfind(headOf(to, from.rfind(".qm")), 0) != 0)
            return {};
        renames.emplace_back(from, to);
    }
    // An odd count of names means a damaged journal, which is ignored.
    return names.size() % 2 == 0 ? renames : std::vector<std::pair<std::string, std::string>>{};
}

// Finishes what dead runs of this program left in a folder: the renamings of
// their journals first, then their temporaries and backups go.
void cleanFolder(const fs::path& folder)
{
    std::error_code ec;
    std::vector<fs::path> journals, leftovers;
    // Only stale side files are collected. An iteration error ends the scan quietly, leaving what
    // was not seen for a later write.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        SideFile side;
        const std::string name = it->path().filename().string();
        if (!parseSideName(name, side) || !isStale(*it, side))
            continue;
        (side.kind == 'j' ? journals : leftovers).push_back(it->path());
    }
    // Journals are replayed before leftovers are removed, because the temporaries they list are
    // among those leftovers; a temporary already renamed no longer exists and is skipped.
    for (const fs::path& j : journals) {
        for (const auto& [from, to] : readJournal(j)) {
            std::error_code rc;
            if (fs::is_regular_file(folder / from, rc))
                platform::RenameReplacing(folder / from, folder / to, rc);
        }
        // The journal is removed once replayed, whether or not each of its renames succeeded.
        fs::remove(j, ec);
    }
    for (const fs::path& f : leftovers) {
        std::error_code rc;
        fs::remove(f, rc);
    }
}

// Writes bytes to a new side file of kind beside target, keeping the mode of
// modeOf when it exists; returns its name, or "" with why set.
fs::path writeSideFile(const fs::path& target, char kind, const std::string& bytes, const fs::path& modeOf,
                       std::string& why)
{
    // Up to 100 names are tried: a name already taken (EEXIST) moves on to the next serial, and
    // any other creation error ends the attempt.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path tmp =
            target.parent_path() / SideFileName(target.filename().string(), kind, platform::ProcessId(), g_serial++);
        std::FILE* f = platform::CreateNewFile(tmp);
        if (!f) {
            if (errno == EEXIST)
                continue;
            why = reasonOfErrno(errno);
            return {};
        }
        const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
        // The first error of the write, flush or close is kept; a short write with errno 0 still
        // fails the check below.
        int err = written == bytes.size() ? 0 : errno;
        if (std::fflush(f) != 0 && err == 0)
            err = errno;
        if (std::fclose(f) != 0 && err == 0)
            err = errno;
        if (err != 0 || written != bytes.size()) {
            std::error_code ec;
            fs::remove(tmp, ec);
            why = reasonOfErrno(err);
            return {};
        }
        // The old file's mode goes to the temporary, so the renamed file keeps it; a new target
        // (empty modeOf) keeps the mode the file was created with.
        if (!modeOf.empty())
            platform::CopyMode(modeOf, tmp);
        return tmp;
    }
    why = "no free temporary name";
    return {};
}

// A batch under way: what it has made, so that a failure takes it all back.
struct Batch {
    // Parallel vectors indexed like the batch's files. An empty path marks an entry with nothing
    // to remove: a temporary already renamed, or a backup put back or never made.
    std::vector<fs::path> targets, temporaries, backups, journals;
    std::vector<bool> existed;

    void removeAll(const std::vector<fs::path>& paths)
    {
        std::error_code ec;
        for (const fs::path& p : paths)
            if (!p.empty())
                fs::remove(p, ec);
    }
    void discard()
    {
        removeAll(temporaries);
        removeAll(journals);
        removeAll(backups);
    }
    // Puts back the old files of the first n targets, already renamed over.
    void restore(std::size_t n)
    {
        // For each target already renamed over, its backup link is renamed back. A target that did
        // not exist before is removed. A target that existed but has no backup keeps the new
        // content.
        std::error_code ec;
        for (std::size_t i = 0; i < n; ++i) {
            if (!backups[i].empty())
                platform::RenameReplacing(backups[i], targets[i], ec);
            else if (!existed[i])
                fs::remove(targets[i], ec);
            // Clearing the entry makes discard leave it alone; if the rename back failed, the
            // backup link stays on disk holding the old content.
            backups[i].clear();
        }
    }
};

// The journals of a batch of several files, one in each folder, listing that
// folder's renamings; written whole (a temporary renamed) before any renaming.
Status writeJournals(Batch& b, const std::vector<OutputFile>& files)
{
    std::vector<fs::path> folders;
    for (const fs::path& t : b.targets)
        if (std::find(folders.begin(), folders.end(), t.parent_path()) == folders.end())
            folders.push_back(t.parent_path());
    for (const fs::path& folder : folders) {
        std::vector<std::pair<std::string, std::string>> renames;
        std::size_t first = 0;
        // Walking backwards and inserting at the front keeps the batch's order and leaves `first`
        // at the folder's lowest index, whose target names the journal.
        for (std::size_t i = b.targets.size(); i-- > 0;)
            if (b.targets[i].parent_path() == folder) {
                renames.insert(renames.begin(), {b.temporaries[i].filename().string(), b.targets[i].filename().string()});
                first = i;
            }
        std::string why;
        // The journal is written as a temporary and then renamed, so no half-written file ever
        // carries the 'j' name.
        const fs::path tmp = writeSideFile(b.targets[first], 't', journalText(renames), {}, why);
        if (tmp.empty())
            return notWritten(files[first].path, why);
        const fs::path journal =
            folder / SideFileName(b.targets[first].filename().string(), 'j', platform::ProcessId(), g_serial++);
        std::error_code ec;
        platform::RenameReplacing(tmp, journal, ec);
        if (ec) {
            fs::remove(tmp, ec);
            return notWritten(files[first].path, reasonOf(ec));
        }
        b.journals.push_back(journal);
    }
    return Status::success();
}

// Hard links to the old files of a batch of several files, so that a renaming
// that fails halfway can put them back. A file system without links keeps none.
void linkBackups(Batch& b)
{
    // Backups are hard links, so no data is copied and the old content survives the rename over
    // its target; a failed link leaves that entry empty.
    b.backups.assign(b.targets.size(), fs::path());
    for (std::size_t i = 0; i < b.targets.size(); ++i) {
        if (!b.existed[i])
            continue;
        const fs::path backup = b.targets[i].parent_path() /
                                SideFileName(b.targets[i].filename().string(), 'b', platform::ProcessId(), g_serial++);
        std::error_code ec;
        fs::create_hard_link(b.targets[i], backup, ec);
        if (!ec)
            b.backups[i] = backup;
    }
}

} // namespace

// Target "out.png", kind 't', pid 71 and serial 3 give "out.png.qmt1z.3~". headOf cuts the
// target's part so the whole name fits in kLongestName bytes.
std::string SideFileName(const std::string& target, char kind, int pid, unsigned serial)
{
    const std::string suffix = std::string(".qm") + kind + base36(static_cast<unsigned long>(pid)) + "." +
                               base36(serial) + "~";
    return headOf(target, kLongestName - suffix.size()) + suffix;
}

namespace {

// Reads a regular file: whole (at most maxBytes, else TooLarge) or only its
// first maxBytes.
FileRead readRegular(const std::string& path, std::size_t maxBytes, bool whole, std::string& bytes)
{
    bytes.clear();
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A status error other than absence counts as Failed, not Missing.
    if (!fs::exists(st))
        return ec && ec != std::errc::no_such_file_or_directory ? FileRead::Failed : FileRead::Missing;
    if (!fs::is_regular_file(st))
        return FileRead::NotRegular;
    const std::uintmax_t size = fs::file_size(path, ec);
    // A file whose size cannot be read is not refused here; the read loop's cap still applies.
    if (whole && !ec && size > maxBytes)
        return FileRead::TooLarge;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return FileRead::Failed;
    if (!ec)
        bytes.reserve(std::size_t(std::min<std::uintmax_t>(size, maxBytes)));
    char chunk[65536];
    bool failed = false;
    // One byte past the limit tells a whole file that grew from one that fits.
    const std::size_t limit = whole ? maxBytes + 1 : maxBytes;
    // Reading stops at end of file (a short fread) or at the cap; ferror tells a read error from
    // the end.
    while (bytes.size() < limit) {
        const std::size_t want = std::min(sizeof chunk, limit - bytes.size());
        const std::size_t n = std::fread(chunk, 1, want, f);
        bytes.append(chunk, n);
        if (n < want) {
            failed = std::ferror(f) != 0;
            break;
        }
    }
    std::fclose(f);
    if (failed)
        return FileRead::Failed;
    // Only a whole read can pass maxBytes, by its extra byte: with maxBytes 10, a file grown to 11
    // bytes is refused and its bytes dropped.
    if (bytes.size() > maxBytes) {
        bytes.clear();
        return FileRead::TooLarge;
    }
    return FileRead::Ok;
}

} // namespace

FileRead ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& bytes)
{
    return readRegular(path, maxBytes, true, bytes);
}

FileRead ReadRegularFileStart(const std::string& path, std::size_t count, std::string& bytes)
{
    return readRegular(path, count, false, bytes);
}

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ea, eb;
    // The device-and-inode comparison is used only when both names exist and equivalent()
    // succeeds; otherwise the resolved paths are compared.
    if (fs::exists(a, ea) && fs::exists(b, eb)) {
        std::error_code ec;
        const bool same = fs::equivalent(a, b, ec);
        if (!ec)
            return same;
    }
#ifdef _WIN32
    // On Windows the resolved paths are lowered before comparing, so names differing only in case
    // count as one file.
    std::wstring x = resolved(a).wstring(), y = resolved(b).wstring();
    for (auto* s : {&x, &y})
        for (wchar_t& c : *s)
            c = wchar_t(std::towlower(c));
    return x == y;
#else
    return resolved(a) == resolved(b);
#endif
}

Status WriteFilesAtomically(const std::vector<OutputFile>& files)
{
    Batch b;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Each file is checked against every earlier one, and a duplicate is reported under the
        // later name.
        for (std::size_t j = 0; j < i; ++j)
            if (SameFile(files[i].path, files[j].path))
                return notWritten(files[i].path, "it is also the name of " + files[j].path);
        // The resolved path becomes the target, so a symbolic link is written through to its file
        // rather than replaced.
        const fs::path target = resolved(files[i].path);
        std::error_code ec;
        const fs::file_status st = fs::status(target, ec);
        if (fs::exists(st) && !fs::is_regular_file(st))
            return notWritten(files[i].path,
                              fs::is_directory(st) ? "it is a folder, not a regular file" : "it is not a regular file");
        if (target.filename().empty())
            return notWritten(files[i].path, "it names no file");
        b.targets.push_back(target);
        b.existed.push_back(fs::exists(st));
    }
    // Each target folder is cleaned once, before this batch makes any side file.
    std::set<fs::path> folders;
    for (const fs::path& t : b.targets)
        if (folders.insert(t.parent_path()).second)
            cleanFolder(t.parent_path());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string why;
        const fs::path tmp = writeSideFile(b.targets[i], 't', files[i].bytes, b.existed[i] ? b.targets[i] : fs::path(), why);
        if (tmp.empty()) {
            b.discard();
            return notWritten(files[i].path, why);
        }
        b.temporaries.push_back(tmp);
    }
    const bool several = files.size() > 1;
    // A single file needs neither backups nor a journal, since its one rename either happens or
    // does not; backups is still sized so that restore and discard can walk it.
    b.backups.assign(b.targets.size(), fs::path());
    if (several) {
        linkBackups(b);
        if (const Status st = writeJournals(b, files); !st) {
            b.discard();
            return st;
        }
    }
    for (std::size_t i = 0; i < b.targets.size(); ++i) {
        std::error_code ec;
        // Renames go in file order; when the i-th fails, the first i targets are put back and
        // every side file is removed.
        platform::RenameReplacing(b.temporaries[i], b.targets[i], ec);
        if (ec) {
            b.restore(i);
            b.discard();
            return notWritten(files[i].path, reasonOf(ec));
        }
        // The renamed temporary is now the target, so its path is cleared to keep discard from
        // removing it.
        b.temporaries[i].clear();
    }
    // With every rename done, the journals and backup links are no longer needed.
    b.removeAll(b.journals);
    b.removeAll(b.backups);
    return Status::success();
}

Status ReadOutsideFile(const std::string& path, std::size_t maxBytes, const std::string& what, std::string& bytes)
{
    // Failed falls through to the generic message after the switch.
    switch (ReadRegularFile(path, maxBytes, bytes)) {
    case FileRead::Ok:
        return Status::success();
    case FileRead::Missing:
        return Status::failure(path + ": no such file.");
    case FileRead::NotRegular:
        return Status::failure(path + ": not a regular file.");
    case FileRead::TooLarge:
        // The limit is shown in whole KB: maxBytes 1048576 gives "1024 KB".
        return Status::failure(path + ": the file is larger than " + std::to_string(maxBytes / 1024) +
                               " KB; it cannot be " + what + ".");
    case FileRead::Failed:
        break;
    }
    return Status::failure(path + ": the file cannot be read.");
}

} // namespace qm
