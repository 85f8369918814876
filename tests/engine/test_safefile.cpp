// Outputs written all or nothing, the old files kept on every failure, names
// compared as the files they denote, and the side files a killed run leaves.
#include "engine/safefile.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using qmtest::Slurp;
using qmtest::TempDir;

using qmtest::Entries;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(WriteFilesAtomically, AFailingLastFileLeavesEveryOldFileByteForByteAndNoTemporary)
{
    TempDir dir;
    const std::string a = dir.write("a.png", "old picture"), b = dir.write("b.csv", "old table");
    fs::create_directory(dir.file("adir"));
    // Three targets that cannot be written: a missing folder, an existing folder, and a path under
    // a regular file. Each comes last in the batch, after a and b.
    for (const std::string& bad : {dir.file("nofolder/c.fits"), dir.file("adir"), dir.file("a.png/x")}) {
        const qm::Status st = qm::WriteFilesAtomically({{a, "new picture"}, {b, "new table"}, {bad, "data"}});
        EXPECT_FALSE(st) << bad;
        EXPECT_TRUE(contains(st.message, bad + ": not written: ")) << st.message;
        EXPECT_EQ(Slurp(a), "old picture");
        EXPECT_EQ(Slurp(b), "old table");
        // Entries lists the whole folder, so no temporary, backup or journal may remain, and
        // nothing may land in adir.
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a.png", "adir", "b.csv"}));
        EXPECT_TRUE(fs::is_empty(dir.file("adir")));
    }
    // The same batch without the bad entry replaces both files and again leaves only the three
    // names.
    ASSERT_TRUE(qm::WriteFilesAtomically({{a, "new picture"}, {b, "new table"}}));
    EXPECT_EQ(Slurp(a), "new picture");
    EXPECT_EQ(Slurp(b), "new table");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a.png", "adir", "b.csv"}));
}

TEST(WriteFilesAtomically, OneFileNamedTwiceInABatchIsRefused)
{
    TempDir dir;
    fs::create_directory(dir.file("sub"));
    // sub is created so that sub/../o.png resolves to o.png. The batch is refused before anything
    // is written.
    const qm::Status st =
        qm::WriteFilesAtomically({{dir.file("o.png"), "picture"}, {dir.file("sub/../o.png"), "table"}});
    EXPECT_FALSE(st);
    EXPECT_TRUE(contains(st.message, "it is also the name of")) << st.message;
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"sub"});
}

#ifndef _WIN32
TEST(WriteFilesAtomically, NamesUpToTheLongestFileNameAreWritten)
{
    TempDir dir;
    // 255 bytes, the longest name most file systems take; the temporary's own
    // name is cut to fit, between characters.
    const std::string longest = std::string(250, 'a') + ".png";
    std::string accented;
    while (accented.size() < 250)
        accented += "\xc3\xa9";   // é, two bytes
    accented += ".csv";
    // Names of at most 255 bytes: plain letters, letters with an extension, and 125 two-byte
    // characters followed by .csv (254 bytes).
    for (const std::string& name : {std::string(255, 'n'), longest, accented.substr(0, 255)}) {
        ASSERT_LE(name.size(), 255u);
        const std::string path = dir.file(name);
        // A second file makes this a real batch.
        ASSERT_TRUE(qm::WriteFilesAtomically({{path, "x"}, {dir.file("b.txt"), "y"}})) << name.size();
        EXPECT_EQ(Slurp(path), "x");
        // With a seven-digit process number and a ten-digit counter, the side name must still be
        // cut to 255 bytes.
        EXPECT_LE(qm::SideFileName(name, 't', 4194304, 4000000000u).size(), 255u);
        fs::remove(path);
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"b.txt"});
}
#endif

TEST(SameFile, EverySpellingOfOneFileIsTheSameFile)
{
    TempDir dir;
    fs::create_directory(dir.file("adir"));
    const fs::path before = fs::current_path();
    // Moves the working directory so relative spellings resolve inside dir. It is restored at the
    // end.
    fs::current_path(dir.path());
    // Not yet there: compared as absolute, normalised paths.
    EXPECT_TRUE(qm::SameFile("o.png", "./o.png"));
    EXPECT_TRUE(qm::SameFile("o.png", dir.file("o.png")));
    EXPECT_TRUE(qm::SameFile("o.png", "adir/../o.png"));
    EXPECT_TRUE(qm::SameFile("adir//x.wft", "./adir/./x.wft"));
    // Names that differ in folder or in suffix denote different files.
    EXPECT_FALSE(qm::SameFile("o.png", "adir/o.png"));
    EXPECT_FALSE(qm::SameFile("o.png", "o.png.csv"));
    // There: the same file by device and inode, through a link too.
    std::ofstream("o.png") << "x";
#ifndef _WIN32
    fs::create_symlink(dir.file("o.png"), "link.png");
    EXPECT_TRUE(qm::SameFile("link.png", "o.png"));
    fs::create_hard_link("o.png", "hard.png");
    EXPECT_TRUE(qm::SameFile("hard.png", "./o.png"));
#endif
    // Once the file exists, the spelling through .. still matches it.
    EXPECT_TRUE(qm::SameFile("o.png", "adir/../o.png"));
    fs::current_path(before);
}

TEST(ReadRegularFile, SaysWhyAndReadsNothingOfAFileOverTheLimit)
{
    TempDir dir;
    std::string bytes = "kept?";
    EXPECT_EQ(qm::ReadRegularFile(dir.file("none"), 100, bytes), qm::FileRead::Missing);
    // A directory is reported as NotRegular, not Missing.
    EXPECT_EQ(qm::ReadRegularFile(dir.path().string(), 100, bytes), qm::FileRead::NotRegular);
    // A sparse file far over the limit is refused by its size, not read.
    {
        std::ofstream(dir.file("big")) << "";
    }
    // Extending an empty file to 300 MiB makes it sparse, so the test needs no real disk space.
    fs::resize_file(dir.file("big"), std::uintmax_t(300) << 20);
    EXPECT_EQ(qm::ReadRegularFile(dir.file("big"), 1u << 20, bytes), qm::FileRead::TooLarge);
    // On TooLarge the output string is emptied, not left holding its earlier text.
    EXPECT_TRUE(bytes.empty());
    const std::string exact = dir.write("exact", std::string(100, 'x'));
    EXPECT_EQ(qm::ReadRegularFile(exact, 100, bytes), qm::FileRead::Ok);
    EXPECT_EQ(bytes.size(), 100u);
    // The limit is inclusive: 100 bytes pass a limit of 100 and fail a limit of 99.
    EXPECT_EQ(qm::ReadRegularFile(exact, 99, bytes), qm::FileRead::TooLarge);

    // ReadOutsideFile turns each FileRead outcome into a message that starts with the path.
    const qm::Status missing = qm::ReadOutsideFile(dir.file("none"), 100, "a list", bytes);
    EXPECT_EQ(missing.message, dir.file("none") + ": no such file.");
    const qm::Status folder = qm::ReadOutsideFile(dir.path().string(), 100, "a list", bytes);
    EXPECT_EQ(folder.message, dir.path().string() + ": not a regular file.");
}

TEST(ReadRegularFile, TheStartOfAnyRegularFileForAPreview)
{
    TempDir dir;
    std::string bytes;
    // A file of 300 MB: only its first bytes are read.
    {
        std::ofstream(dir.file("big"), std::ios::binary) << "first line\nsecond";
    }
    fs::resize_file(dir.file("big"), std::uintmax_t(300) << 20);
    // The start reader returns at most the given count, whatever the file size. Here that is the
    // written text followed by the zero bytes that resize_file added.
    EXPECT_EQ(qm::ReadRegularFileStart(dir.file("big"), 512, bytes), qm::FileRead::Ok);
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(bytes.substr(0, 11), "first line\n");
    const std::string small = dir.write("small", "abc");
    // A file shorter than the count comes back whole.
    EXPECT_EQ(qm::ReadRegularFileStart(small, 512, bytes), qm::FileRead::Ok);
    EXPECT_EQ(bytes, "abc");
    EXPECT_EQ(qm::ReadRegularFileStart(dir.file("none"), 512, bytes), qm::FileRead::Missing);
    EXPECT_EQ(qm::ReadRegularFileStart(dir.path().string(), 512, bytes), qm::FileRead::NotRegular);
}

#ifndef _WIN32

TEST(WriteFilesAtomically, AnOverwrittenFileKeepsItsMode)
{
    TempDir dir;
    const std::string a = dir.write("private.png", "old");
    const std::string b = dir.write("shared.csv", "old");
    ::chmod(a.c_str(), 0600);
    ::chmod(b.c_str(), 0664);
    // The second batch, a single file, checks that the mode also survives a later replacement.
    ASSERT_TRUE(qm::WriteFilesAtomically({{a, "new"}, {b, "new"}}));
    ASSERT_TRUE(qm::WriteFilesAtomically({{a, "newer"}}));
    struct stat sa, sb;
    ASSERT_EQ(::stat(a.c_str(), &sa), 0);
    ASSERT_EQ(::stat(b.c_str(), &sb), 0);
    // Masks off the file type, keeping only the permission bits.
    EXPECT_EQ(sa.st_mode & 07777, 0600u);
    EXPECT_EQ(sb.st_mode & 07777, 0664u);
    EXPECT_EQ(Slurp(a), "newer");
}

// A small file system of its own, where the machine lets a test mount one.
class SmallDisk {
public:
    // Mounts a 64 KiB tmpfs only when running as root and the mount command succeeds. mounted_
    // records this so the destructor unmounts only what it mounted.
    explicit SmallDisk(const fs::path& at) : at_(at)
    {
        fs::create_directory(at_);
        const std::string cmd = "mount -t tmpfs -o size=64k tmpfs '" + at_.string() + "' 2>/dev/null";
        mounted_ = ::geteuid() == 0 && std::system(cmd.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            std::system(("umount '" + at_.string() + "'").c_str());
    }
    bool mounted() const { return mounted_; }
    bool readOnly()
    {
        // Remounts the disk read-only and reports whether the command succeeded.
        return std::system(("mount -o remount,ro '" + at_.string() + "'").c_str()) == 0;
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST(WriteFilesAtomically, AFullOrReadOnlyDiskKeepsTheOldFiles)
{
    TempDir dir;
    SmallDisk disk(dir.path() / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system can be mounted here";
    const fs::path d = dir.path() / "disk";
    const std::string a = (d / "a.png").string(), b = (d / "b.csv").string();
    std::ofstream(a) << "old picture";
    std::ofstream(b) << "old table";
    // b's 200 KiB cannot fit on the 64 KiB disk, so the batch fails on b, and neither old file may
    // change.
    qm::Status st = qm::WriteFilesAtomically({{a, "new"}, {b, std::string(200 * 1024, 't')}});
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message, b + ": not written: the disk is full.");
    EXPECT_EQ(Slurp(a), "old picture");
    EXPECT_EQ(Slurp(b), "old table");
    // No side file of the failed batch may remain on the small disk.
    EXPECT_EQ(Entries(d), (std::vector<std::string>{"a.png", "b.csv"}));
    ASSERT_TRUE(disk.readOnly());
    st = qm::WriteFilesAtomically({{a, "new"}});
    EXPECT_EQ(st.message, a + ": not written: the file system is read-only.");
    EXPECT_EQ(Slurp(a), "old picture");
}

// A process number that has just ended.
int deadProcess()
{
    // Forks a child that exits at once and reaps it with waitpid, so the returned number belongs
    // to a process that has already ended.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return int(child);
}

std::string journal(const std::vector<std::pair<std::string, std::string>>& renames)
{
    // A journal is a header line followed by, for each renaming, the source length, the source
    // name, the target length and the target name, each on its own line.
    std::string t = "quillmere journal 1\n";
    for (const auto& [from, to] : renames)
        t += std::to_string(from.size()) + "\n" + from + "\n" + std::to_string(to.size()) + "\n" + to + "\n";
    return t;
}

void age(const std::string& path)
{
    // Sets the modification time one hour back.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// A run killed among its renamings left a journal, one temporary not yet
// renamed, a backup and a stray temporary: the next write in that folder
// finishes the set and clears what the dead run left, nothing else.
TEST(WriteFilesAtomically, TheNextWriteFinishesWhatAKilledRunLeft)
{
    TempDir dir;
    const int dead = deadProcess();
    const std::string t1 = qm::SideFileName("film-001.png", 't', dead, 1);
    const std::string t2 = qm::SideFileName("film-002.png", 't', dead, 2);
    // t1 is gone, already renamed to film-001.png, while t2 still holds the new film-002. The
    // journal lists both renamings, so finishing the set means renaming t2 over the old
    // film-002.png.
    std::vector<std::string> left = {
        dir.write("film-001.png", "new 1"),   // renamed before the kill
        dir.write("film-002.png", "old 2"),
        dir.write(t2, "new 2"),
        dir.write(qm::SideFileName("film-001.png", 'j', dead, 3), journal({{t1, "film-001.png"}, {t2, "film-002.png"}})),
        dir.write(qm::SideFileName("film-001.png", 'b', dead, 4), "old 1"),
        dir.write(qm::SideFileName("stray.png", 't', dead, 5), "half a picture"),
        // A journal that names files outside its folder is not followed.
        dir.write(qm::SideFileName("evil.png", 'j', dead, 6), journal({{"../victim", "x"}, {t2, "/etc/passwd"}})),
    };
    // Only the dead run's files and the lookalike are aged. The live temporary keeps its fresh
    // time.
    for (const std::string& p : left)
        age(p);
    // A temporary of a running writer (this process, started after it) stays.
    const std::string live = dir.write(qm::SideFileName("busy.png", 't', int(::getpid()), 7), "being written");
    // Lookalikes that are not side files stay.
    const std::string user = dir.write("notes.qmt12.3", "mine");
    age(user);

    // Writing one unrelated file in this folder is what finishes the dead run's set.
    ASSERT_TRUE(qm::WriteFilesAtomically({{dir.file("other.csv"), "x"}}));
    EXPECT_EQ(Slurp(dir.file("film-001.png")), "new 1");
    EXPECT_EQ(Slurp(dir.file("film-002.png")), "new 2");
    // Entries is sorted. The dead run's journals, backup and temporaries are all gone, while the
    // running writer's temporary and the user's lookalike remain.
    EXPECT_EQ(Entries(dir.path()),
              (std::vector<std::string>{qm::SideFileName("busy.png", 't', int(::getpid()), 7), "film-001.png",
                                        "film-002.png", "notes.qmt12.3", "other.csv"}));
    EXPECT_EQ(Slurp(live), "being written");
}

#endif

} // namespace
