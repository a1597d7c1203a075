/*
 * Checks what a path names before anything reads or writes it, reads a regular file whole within a
 * size limit, and replaces a file whole through a temporary file. A small platform layer hides the
 * POSIX and Windows calls behind one set of names, and FromStat and FromErrno turn a stat result
 * or its errno into a FileCheck whose Why gives the shared wording. ReadRegularFile checks the
 * name, opens it, then checks the opened descriptor before reading. WriteFileWhole asks
 * WhyNotWritable first, writes into a name from TemporaryName in the target's folder, flushes,
 * closes and renames over the target.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace rh::core {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
using StatBuf = struct _stat64;
// The C runtime's stat refuses a folder named with a trailing separator ("scenes/").
int StatPath(const std::string& path, StatBuf& st) {
    // Trailing separators are dropped except one after a drive colon, so "C:/" stays a root while
    // "scenes//" becomes "scenes"; a lone "/" is kept by the size check.
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\') &&
           trimmed[trimmed.size() - 2] != ':')
        trimmed.pop_back();
    return _stat64(trimmed.c_str(), &st);
}
int StatFd(int fd, StatBuf& st) { return _fstat64(fd, &st); }
int OpenRead(const std::string& path) { return _open(path.c_str(), _O_RDONLY | _O_BINARY); }
int OpenNew(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long long ReadSome(int fd, char* buffer, size_t n) { return _read(fd, buffer, unsigned(n)); }
long long WriteSome(int fd, const char* data, size_t n) { return _write(fd, data, unsigned(n)); }
int Flush(int fd) { return _commit(fd); }
int Close(int fd) { return _close(fd); }
int ProcessId() { return _getpid(); }
constexpr size_t kChunk = 1u << 24;  // _read and _write take an unsigned count
#else
using StatBuf = struct stat;
int StatPath(const std::string& path, StatBuf& st) { return ::stat(path.c_str(), &st); }
int StatFd(int fd, StatBuf& st) { return ::fstat(fd, &st); }
// O_NONBLOCK: should a named pipe be swapped in after the check, its open does not wait for
// a writer (for a regular file the flag changes nothing).
int OpenRead(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }
int OpenNew(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }
long long ReadSome(int fd, char* buffer, size_t n) { return ::read(fd, buffer, n); }
long long WriteSome(int fd, const char* data, size_t n) { return ::write(fd, data, n); }
int Flush(int fd) { return ::fsync(fd); }
int Close(int fd) { return ::close(fd); }
int ProcessId() { return int(::getpid()); }
constexpr size_t kChunk = 1u << 24;
#endif

// Size is set only for a regular file; block devices and sockets are told apart only off Windows.
FileCheck FromStat(const StatBuf& st) {
    FileCheck c;
    const auto mode = st.st_mode;
    if (S_ISREG(mode)) {
        c.kind = FileCheck::Kind::Regular;
        c.size = uint64_t(st.st_size);
    } else if (S_ISDIR(mode)) {
        c.kind = FileCheck::Kind::Folder;
    } else if (S_ISCHR(mode)) {
        c.kind = FileCheck::Kind::Device;
#ifndef _WIN32
    } else if (S_ISBLK(mode)) {
        c.kind = FileCheck::Kind::Device;
    } else if (S_ISSOCK(mode)) {
        c.kind = FileCheck::Kind::Socket;
#endif
    } else if (S_ISFIFO(mode)) {
        c.kind = FileCheck::Kind::Pipe;
    } else {
        c.kind = FileCheck::Kind::Other;
    }
    return c;
}

FileCheck FromErrno(int error) {
    FileCheck c;
    c.error = error;
    // ENOTDIR counts as Missing: a part of the path that is no folder means nothing can exist
    // below it.
    if (error == ENOENT || error == ENOTDIR) c.kind = FileCheck::Kind::Missing;
#ifdef ELOOP
    else if (error == ELOOP)
        c.kind = FileCheck::Kind::Loop;
#endif
    else
        c.kind = FileCheck::Kind::Unreachable;
    return c;
}

std::string ParentFolder(const fs::path& path) {
    fs::path parent = path.parent_path();
    // A bare file name has an empty parent, which stands for the working folder.
    return parent.empty() ? std::string(".") : parent.string();
}

// The longest file name, in bytes, that `folder` takes.
size_t NameMax(const std::string& folder) {
#ifdef _WIN32
    (void)folder;
    return 255;  // counted in UTF-16 units there, which never outnumber a name's bytes
#else
    const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // A failed or indeterminate pathconf (-1 or 0) falls back to NAME_MAX.
    return most > 0 ? size_t(most) : size_t(NAME_MAX);
#endif
}

// A name for a temporary file beside `target`, hidden where a leading dot hides it. The suffix
// alone makes it unique, so the target's name is cut to leave room for it: every name that fits
// its folder gets a temporary file that fits as well. The cut keeps whole UTF-8 characters.
std::string TemporaryName(const fs::path& target, unsigned attempt) {
    // The counter and the process id keep names from threads and processes apart; attempt only
    // changes when OpenNew found the name taken.
    static std::atomic<unsigned> counter{0};
    const unsigned n = counter.fetch_add(1, std::memory_order_relaxed);
    const std::string suffix =
        ".tmp-" + std::to_string(ProcessId()) + "-" + std::to_string(n) + "-" + std::to_string(attempt);
    std::string stem = target.filename().string();
    const size_t most = NameMax(ParentFolder(target));
    // The stem gets what the suffix and the leading dot leave: with a limit of 255 and a 20-byte
    // suffix, 234. When the suffix leaves no room, one byte is kept.
    const size_t room = most > suffix.size() + 2 ? most - suffix.size() - 1 : 1;
    if (stem.size() > room) {
        // Backing up over bytes of the form 10xxxxxx puts the cut at the start of a character: if
        // byte 234 continues a character begun at 233, the stem keeps 233 bytes.
        size_t cut = room;
        while (cut > 1 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return (target.parent_path() / ("." + stem + suffix)).string();
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

std::string FileCheck::Why() const {
    switch (kind) {
        case Kind::Regular: return "";
        case Kind::Missing: return "does not exist";
        case Kind::Folder: return "is a folder, not a file";
        case Kind::Pipe: return "is a named pipe (FIFO), not a regular file";
        case Kind::Device: return "is a device, not a regular file";
        case Kind::Socket: return "is a socket, not a regular file";
        case Kind::Loop: return "is a loop of symbolic links";
        case Kind::Other: return "is not a regular file";
        case Kind::Unreachable: return "cannot be read: " + ErrorText(error);
    }
    // Reached only for a kind outside the enumeration.
    return "cannot be read";
}

FileCheck CheckFile(const std::string& path) {
    // An empty path is Missing without calling stat.
    if (path.empty()) return FromErrno(ENOENT);
    StatBuf st;
    if (StatPath(path, st) != 0) return FromErrno(errno);
    return FromStat(st);
}

std::string FileIdentity(const std::string& path) {
    StatBuf st;
    // Only a regular file that stat reaches gets an identity; anything else gives the empty text.
    if (path.empty() || StatPath(path, st) != 0 || !FromStat(st).regular()) return "";
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return "";
    const auto modified = fs::last_write_time(canonical, ec);
    if (ec) return "";
    // Size, device and inode come from stat, the time from last_write_time, so a change to any of
    // them changes the text.
    return canonical.string() + '\n' + std::to_string(uint64_t(st.st_size)) + '\n' +
           std::to_string(modified.time_since_epoch().count()) + '\n' + std::to_string(uint64_t(st.st_dev)) + ':' +
           std::to_string(uint64_t(st.st_ino));
}

bool IsInsideFolder(const std::string& folder, const std::string& path) {
    std::error_code ec;
    // weakly_canonical resolves the part that exists and keeps the rest as written, so a path not
    // yet made can still be judged.
    const fs::path root = fs::weakly_canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    // Component by component: "/a/bc" is not inside "/a/b".
    auto t = target.begin();
    // Root's components are matched in step with target's, and target may go on below: root /a/b
    // against /a/b/c gives true, against /a/bc fails at bc.
    for (auto r = root.begin(); r != root.end(); ++r, ++t) {
        if (r->empty() && std::next(r) == root.end()) break;  // the trailing "" of "/a/b/"
        if (t == target.end() || *t != *r) return false;
    }
    return true;
}

std::string SizeText(uint64_t bytes) {
    constexpr uint64_t kMiB = uint64_t(1) << 20;
    // 1048576 gives "1 MiB", 1048577 gives "1048577 bytes", 0 gives "0 bytes".
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

bool ReadRegularFile(const std::string& path, uint64_t limit, std::string& text, std::string& why) {
    text.clear();
    FileCheck check = CheckFile(path);
    // Missing is worded with "cannot be read:" here, unlike FileCheck::Why.
    if (check.kind == FileCheck::Kind::Missing) {
        why = "cannot be read: it does not exist";
        return false;
    }
    if (!check.regular()) {
        why = check.Why();
        return false;
    }
    if (check.size > limit) {
        why = "larger than " + SizeText(limit);
        return false;
    }
    int fd = OpenRead(path);
    if (fd < 0) {
        why = "cannot be read: " + ErrorText(errno);
        return false;
    }
    // What was opened is checked again: the name may have been pointed elsewhere meanwhile.
    StatBuf st;
    FileCheck opened = StatFd(fd, st) == 0 ? FromStat(st) : FromErrno(errno);
    // Checking the opened descriptor refuses a name switched to a pipe, device or larger file
    // after CheckFile, before any read.
    if (!opened.regular() || opened.size > limit) {
        Close(fd);
        why = opened.regular() ? "larger than " + SizeText(limit) : opened.Why();
        return false;
    }
    try {
        // Reserving the stat size avoids regrowing the string; a failed allocation lands in the
        // catch.
        text.reserve(size_t(opened.size));
        char buffer[65536];
        for (;;) {
            long long n = ReadSome(fd, buffer, sizeof buffer);
            // A read interrupted by a signal is retried.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = "cannot be read: " + ErrorText(errno);
                break;
            }
            if (n == 0) {
                Close(fd);
                return true;
            }
            text.append(buffer, size_t(n));
            if (text.size() > limit) {  // it grew while being read
                why = "larger than " + SizeText(limit);
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        why = "cannot be read: out of memory";
    }
    Close(fd);
    // On any failure text is left empty, so content comes only with true.
    text.clear();
    return false;
}

std::string WhyNameTooLong(const std::string& path) {
    const fs::path p(path);
    const size_t length = p.filename().string().size();
    const size_t most = NameMax(ParentFolder(p));
    // The name's length in bytes is measured against the limit of its own parent folder.
    if (length <= most) return "";
    return "the file name is too long (" + std::to_string(length) + " bytes; the most is " + std::to_string(most) + ")";
}

std::string WhyNotWritable(const std::string& path) {
    if (path.empty()) return "no file name";
    if (std::string why = WhyNameTooLong(path); !why.empty()) return why;
    FileCheck check = CheckFile(path);
    // A missing target will be created and a regular one replaced; any other kind is refused.
    if (check.kind != FileCheck::Kind::Missing && !check.regular()) {
        if (check.kind == FileCheck::Kind::Unreachable) return "cannot be written: " + ErrorText(check.error);
        return check.Why();
    }
    const std::string folder = ParentFolder(fs::path(path));
    FileCheck dir = CheckFile(folder);
    if (dir.kind == FileCheck::Kind::Missing) return "the folder " + folder + " does not exist";
    if (dir.kind != FileCheck::Kind::Folder) {
        if (dir.kind == FileCheck::Kind::Unreachable) return "the folder " + folder + ": " + ErrorText(dir.error);
        return folder + " " + dir.Why();
    }
#ifndef _WIN32
    // The temporary file is made in the folder, so that the rename stays on one file system.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder + " is not writable";
#endif
    return "";
}

bool WriteFileWhole(const std::string& path, const void* data, size_t size, std::string& why) {
    fs::path target(path);
    std::error_code ec;
    // The link is resolved so the rename replaces the file it names, not the link; if resolving
    // fails, the link path itself is used.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    }
    why = WhyNotWritable(target.string());
    if (!why.empty()) return false;

    std::string temporary;
    int fd = -1;
    // O_EXCL never opens an existing file; up to 100 names are tried, and any error other than
    // EEXIST ends the search at once.
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(target, attempt);
        fd = OpenNew(temporary);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        why = "cannot make a temporary file in " + ParentFolder(target) + ": " + ErrorText(errno);
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0 && why.empty()) {
        // Writes go in chunks of at most kChunk (16 MiB), and a short write continues where it
        // stopped.
        long long n = WriteSome(fd, bytes, left < kChunk ? left : kChunk);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (n <= 0) {
            why = "cannot write: " + (n < 0 ? ErrorText(errno) : std::string("nothing was written"));
            break;
        }
        bytes += n;
        left -= size_t(n);
    }
    // The data reaches the disk before the rename, so the target holds either the old contents or
    // all of the new.
    if (why.empty() && Flush(fd) != 0) why = "cannot flush to disk: " + ErrorText(errno);
    // Close always runs, but its failure is reported only if nothing failed earlier.
    if (Close(fd) != 0 && why.empty()) why = "cannot close: " + ErrorText(errno);
    if (why.empty()) {
        // The temporary file sits in the target's folder, so the rename stays on one file system
        // and replaces the target in one step.
        fs::rename(temporary, target, ec);
        if (ec) why = "cannot put the new file in place: " + ec.message();
    }
    if (why.empty()) return true;
    // On any failure the temporary file is removed, and an error from the removal is ignored.
    fs::remove(temporary, ec);
    return false;
}

}  // namespace rh::core
