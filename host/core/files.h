// Files the host opens by names that come from outside: scene files, the meshes they name,
// module resources and pictures. A name may be anything: a folder, a named pipe (whose open
// would wait for a writer forever), a device (which never ends), a loop of symbolic links.
// Every reader and writer asks here first, so that each of those is refused with the same
// words everywhere; a picture is replaced whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rh::core {

// What a path names, following symbolic links. Opens nothing.
struct FileCheck {
    enum class Kind {
        Regular,
        Missing,  // nothing there, or a folder on the way is missing or no folder
        Folder,
        Pipe,    // a named pipe (FIFO)
        Device,  // a character or block device
        Socket,
        Loop,         // a loop of symbolic links (or too long a chain of them)
        Other,        // any other kind of file
        Unreachable,  // stat failed otherwise: `error` says why
    };
    Kind kind = Kind::Missing;
    int error = 0;      // errno of the failed stat
    uint64_t size = 0;  // of a regular file

    bool regular() const { return kind == Kind::Regular; }
    // Why it cannot be read as a file, worded to follow the file's name and a colon:
    // "does not exist", "is a named pipe (FIFO), not a regular file", ...
    std::string Why() const;
};

FileCheck CheckFile(const std::string& path);

// Which file `path` names and, as far as its metadata tells, what it holds: its canonical path
// with its size and modification time (and device and inode where there are such). Two names
// of one unchanged file give the same text; empty when it is no regular file or cannot be
// resolved. For sharing what was read from a file within one load, never across loads.
std::string FileIdentity(const std::string& path);

// Whether `path` lies inside `folder` (or below it) once both are resolved as they are now on
// disk, every symbolic link followed: false for a path that climbs out with "..", names
// another place absolutely, or passes through a link that leads out. A part that does not
// exist yet is taken as written. An empty folder is the working folder.
bool IsInsideFolder(const std::string& folder, const std::string& path);

// The whole of the regular file `path`, refused unread when it is larger than `limit` bytes.
// False with `why` (worded as FileCheck::Why, or "cannot be read: ...", "larger than 64 MiB").
// Never blocks on a file that is not regular, even one swapped in after the check.
bool ReadRegularFile(const std::string& path, uint64_t limit, std::string& text, std::string& why);

// Why the last part of `path` cannot name a file in its folder: "", or "the file name is too
// long (300 bytes; the most is 255)", the most being what the folder's file system takes.
std::string WhyNameTooLong(const std::string& path);

// Why `path` cannot be (re)placed by WriteFileWhole: "", or WhyNameTooLong's reason, one worded
// as FileCheck::Why, or "the folder X does not exist" / "is not writable". A missing file with a
// name that fits, in a writable folder, or a regular file there, can be; so can its temporary
// file, whose name is cut to fit.
std::string WhyNotWritable(const std::string& path);

// Writes `size` bytes to `path` through a temporary file in the same folder (".NAME.tmp-PID-N-A",
// NAME cut where the whole would not fit): every write, the flush to disk and the close are
// checked, and the temporary file is renamed over `path` only when all of them succeeded.
// Whatever happens (a full disk, a file size limit, the process killed), `path` holds either its
// old contents or all of the new ones; on failure the temporary file is removed and `why` says
// what failed. A symbolic link at `path` is followed: the file it names is replaced, the link
// stays.
bool WriteFileWhole(const std::string& path, const void* data, size_t size, std::string& why);

// "64 MiB" for a whole number of MiB, else "N bytes".
std::string SizeText(uint64_t bytes);

}  // namespace rh::core
