// Private to the store: its file, its lock and its folder on disk. Every
// system call they make goes through the fault seam and is made again when
// interrupted.
#pragma once

#include "cloudkv/yl_cloudkv.h"
#include "cloudkv/yl_cloudkv_format.h"

#include <cerrno>
#include <string>
#include <vector>

// A failed step: its kind for ylCloudKv_lastFault and its text, naming the file.
struct YlCloudKvReport {
    YlCloudKvFault fault;
    std::string text;
};

// failed: an I/O error or a short read (system); newer: a file of a later format
// (never to be replaced by this build); damaged: undecodable, empty or too big.
enum class YlCloudKvRead { ok, missing, damaged, failed, newer };

// Reads and decodes the store's file; `values` is left empty unless it is ok.
YlCloudKvRead ylCloudKvFile_read(const std::string& path, YlCloudKvMap* values, YlCloudKvReport* report);
// A temporary file, flushed, then renamed over the store and the rename
// flushed: a crash at any point leaves either the old or the new contents.
bool ylCloudKvFile_writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                                   YlCloudKvReport* report);
// Renames the damaged file to "<file>.corrupt", or ".corrupt.2", ... when that
// is taken; false with errno, `aside` the name tried last.
bool ylCloudKvFile_moveAside(const std::string& path, std::string* aside);
bool ylCloudKvFile_makeDirectories(const std::string& path, YlCloudKvReport* report);
std::string ylCloudKvFile_parent(const std::string& path);
// "<what> <path>: <strerror(error)>"
std::string ylCloudKvFile_errorText(const char* what, const std::string& path, int error);
// A failure for want of the right to write there: the folder (or the file)
// belongs to another user, or the file system is read-only.
bool ylCloudKvFile_isRefusal(int error);

// Serialises synchronizations of one file across instances and processes.
// flock needs no right to write: a lock file of another user (left by a run
// under another identity) that cannot be opened for writing is locked through
// a read-only descriptor. Lock files are made readable to all for that reason.
class YlCloudKvFileLock {
public:
    explicit YlCloudKvFileLock(const std::string& path);
    ~YlCloudKvFileLock();
    YlCloudKvFileLock(const YlCloudKvFileLock&) = delete;
    YlCloudKvFileLock& operator=(const YlCloudKvFileLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Held through a lock file this process may not write: the folder may be
    // another user's too.
    bool heldReadOnly() const { return held() && readOnlyDescriptor_; }
    // Not held: the lock stayed held elsewhere past the wait or the deadline.
    bool busy() const { return !held() && error_ == EWOULDBLOCK; }
    // Not held for want of the right to write there.
    bool refused() const { return !held() && ylCloudKvFile_isRefusal(error_); }
    // Why it is not held: the errno, and the text naming the file that failed.
    int error() const { return error_; }
    const std::string& why() const { return why_; }

private:
    int fd_ = -1;
    int error_ = 0;
    bool readOnlyDescriptor_ = false;
    std::string why_;
};
