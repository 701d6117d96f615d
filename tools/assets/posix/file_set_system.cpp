#include "tools/assets/file_set_system.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_files.h"
#include "tools/common/report.h"
#include "platform/stop.h"

namespace {
int folder_fd = -1; // the locked folder, once lock_target_folder opened it
} // namespace

bool lock_target_folder(const char* path)
{
    folder_fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        report_error(errno, "cannot write into %s", path);
        return false;
    }
    // A file system without locks (flock fails otherwise than "held") is
    // written unlocked, as before there was a lock.
    if (flock(folder_fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return true;
    report("waiting for another %s writing into %s", program_name, path);
    while (flock(folder_fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return true;
        if (stop_requested())
            return false;
    }
    return true;
}

target_look look_at_target(const char* path)
{
    target_look look;
    struct stat st;
    if (lstat(path, &st) != 0) {
        look.error = errno;
        return look;
    }
    if (S_ISDIR(st.st_mode)) {
        look.kind = target_kind::folder;
        return look;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        look.kind = target_kind::other;
        return look;
    }
    look.kind = target_kind::file;
    // In a sticky folder (such as /tmp) only the owner of a file or of the
    // folder may replace it.
    struct stat folder;
    const uid_t me = geteuid();
    look.may_replace = !(folder_fd >= 0 && fstat(folder_fd, &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
                         me != 0 && st.st_uid != me && folder.st_uid != me);
    return look;
}

int target_present(const char* target)
{
    struct stat st;
    if (lstat(target, &st) == 0)
        return 1;
    return errno == ENOENT ? 0 : -1;
}

unsigned long process_number()
{
    return static_cast<unsigned long>(getpid());
}

bool keep_under(const char* target, const char* kept, bool& moved)
{
    // The name is this process's own; one left by a run that was killed
    // is stale.
    bool linked = link_file(target, kept);
    if (!linked && errno == EEXIST && unlink(kept) == 0)
        linked = link_file(target, kept);
    if (linked)
        return true;
    if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
        if (rename(target, kept) == 0) {
            moved = true;
            return true;
        }
    }
    return false;
}
