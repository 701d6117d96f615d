#include "tools/assets/file_set.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/file_io.h"
#include "tools/common/report.h"
#include "tools/common/stop_signals.h"

namespace {
staged_file staged[max_staged];

// The file each slot replaces, kept under a hidden name beside it while the
// set is put in place: by a second link, so the target never goes missing,
// or, where the file system has no links, by a rename.
struct kept_file {
    char path[PATH_MAX] = "";
    bool moved = false; // renamed away rather than linked
};
kept_file kept[max_staged];

int folder_fd = -1;
std::string new_folder; // the folder open_target_folder made, if it did

// Keeps the file that slot i replaces aside, if there is one. Returns false
// with errno set.
bool keep_aside(int i)
{
    const char* target = staged[i].target;
    kept_file& k = kept[i];
    k.path[0] = '\0';
    k.moved = false;
    struct stat st;
    if (lstat(target, &st) != 0)
        return errno == ENOENT;
    const char* slash = std::strrchr(target, '/');
    const int folder_length = slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
    const int n = std::snprintf(k.path, sizeof k.path, "%.*s.%s.old-%ld", folder_length, target, target + folder_length,
                                static_cast<long>(getpid()));
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof k.path) {
        k.path[0] = '\0';
        errno = ENAMETOOLONG;
        return false;
    }
    // The name is this process's own; one left by a run that was killed
    // is stale.
    int linked = linkat(AT_FDCWD, target, AT_FDCWD, k.path, 0);
    if (linked != 0 && errno == EEXIST && unlink(k.path) == 0)
        linked = linkat(AT_FDCWD, target, AT_FDCWD, k.path, 0);
    if (linked == 0)
        return true;
    if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
        if (rename(target, k.path) == 0) {
            k.moved = true;
            return true;
        }
    }
    const int e = errno;
    k.path[0] = '\0';
    errno = e;
    return false;
}

// Gives the target of slot i back the file kept aside, or removes it when
// there was none before; replaced says whether the new file got in place.
void put_back(int i, bool replaced)
{
    const char* target = staged[i].target;
    kept_file& k = kept[i];
    int failed = 0;
    if (k.path[0] == '\0') {
        if (replaced && unlink(target) != 0)
            failed = errno;
    } else if (replaced || k.moved) {
        if (rename(k.path, target) != 0)
            failed = errno;
    } else {
        unlink(k.path); // a second link to the file still in place
    }
    if (failed != 0 && k.path[0] != '\0')
        report_error(failed, "cannot put the old %s back (it is kept as %s)", target, k.path);
    else if (failed != 0)
        report_error(failed, "cannot remove the new %s", target);
    k.path[0] = '\0';
}

// Forgets the file kept aside for slot i once the set is in place.
void drop_kept(int i)
{
    if (kept[i].path[0] != '\0')
        unlink(kept[i].path);
    kept[i].path[0] = '\0';
}
} // namespace

bool open_target_folder(const std::string& folder)
{
    const char* path = folder.empty() ? "." : folder.c_str();
    if (mkdir(path, 0777) == 0) {
        new_folder = path;
    } else if (errno != EEXIST) {
        report_error(errno, "cannot create folder %s", path);
        return false;
    }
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
        if (received_stop_signal)
            return false;
    }
    return true;
}

void remove_new_target_folder()
{
    if (!new_folder.empty())
        rmdir(new_folder.c_str());
}

bool check_target(const std::string& path)
{
    const char* name = path.c_str();
    struct stat st;
    if (lstat(name, &st) != 0) {
        if (errno == ENOENT)
            return true;
        report_error(errno, "cannot write %s", name);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        report_error(EISDIR, "cannot write %s", name);
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        report("cannot write %s: not a regular file", name);
        return false;
    }
    // In a sticky folder (such as /tmp) only the owner of a file or of the
    // folder may replace it.
    struct stat folder;
    const uid_t me = geteuid();
    if (folder_fd >= 0 && fstat(folder_fd, &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && me != 0 &&
        st.st_uid != me && folder.st_uid != me) {
        report_error(EPERM, "cannot write %s", name);
        return false;
    }
    return true;
}

bool stage(int slot, const std::string& path, const unsigned char* bytes, std::size_t count)
{
    staged_file& f = staged[slot];
    hold_stop_signals(true);
    const bool opened = stage_open(f, path.c_str());
    const int open_error = errno;
    hold_stop_signals(false);
    if (!opened) {
        report_error(open_error, "cannot write %s", path.c_str());
        return false;
    }
    if (!write_all(f.fd, bytes, count) || fsync(f.fd) != 0) {
        const int e = errno;
        hold_stop_signals(true);
        stage_discard(f);
        hold_stop_signals(false);
        if (!received_stop_signal) // a stop is main's to report
            report_error(e, "cannot write %s", path.c_str());
        return false;
    }
    return true;
}

bool replace_all(int count)
{
    hold_stop_signals(true);
    int placed = 0;
    bool ok = true;
    for (; placed < count; ++placed) {
        staged_file& f = staged[placed];
        const bool aside = keep_aside(placed);
        if (!aside || !stage_commit(f)) {
            const int e = errno;
            report_error(e, "cannot write %s", f.target);
            if (aside)
                put_back(placed, false);
            stage_discard(f);
            ok = false;
            break;
        }
    }
    if (ok) {
        for (int i = 0; i < count; ++i)
            drop_kept(i);
    } else {
        for (int i = placed - 1; i >= 0; --i)
            put_back(i, true);
        for (int i = placed + 1; i < count; ++i)
            stage_discard(staged[i]);
    }
    hold_stop_signals(false);
    return ok;
}

void discard_staged(int count)
{
    hold_stop_signals(true);
    for (int i = 0; i < count; ++i)
        stage_discard(staged[i]);
    hold_stop_signals(false);
}

void discard_staged_files()
{
    for (staged_file& f : staged)
        stage_discard(f);
}
