#include "tools/assets/file_set.h"

#include <cerrno>
#include <cstdio>

#include "tools/assets/file_set_system.h"
#include "tools/common/file_io.h"
#include "tools/common/report.h"
#include "platform/stop.h"
#include "platform/system_files.h"

namespace {
staged_file staged[max_staged];

// The file each slot replaces, kept under a hidden name beside it while the
// set is put in place (keep_under).
struct kept_file {
    char path[path_bytes] = "";
    bool moved = false; // renamed away rather than linked
};
kept_file kept[max_staged];

std::string new_folder; // the folder open_target_folder made, if it did

// Keeps the file that slot i replaces aside, if there is one. Returns false
// with errno set.
bool keep_aside(int i)
{
    const char* target = staged[i].target;
    kept_file& k = kept[i];
    k.path[0] = '\0';
    k.moved = false;
    const int present = target_present(target);
    if (present <= 0)
        return present == 0;
    const char* separator = last_path_separator(target);
    const int folder_length = separator == nullptr ? 0 : static_cast<int>(separator - target + 1);
    const int n = std::snprintf(k.path, sizeof k.path, "%.*s.%s.old-%lu", folder_length, target, target + folder_length,
                                process_number());
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof k.path) {
        k.path[0] = '\0';
        errno = ENAMETOOLONG;
        return false;
    }
    if (keep_under(target, k.path, k.moved))
        return true;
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
        if (replaced && !remove_file(target))
            failed = errno;
    } else if (replaced || k.moved) {
        if (!replace_file(k.path, target, true))
            failed = errno;
    } else {
        remove_file(k.path); // a second link to the file still in place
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
        remove_file(kept[i].path);
    kept[i].path[0] = '\0';
}
} // namespace

bool open_target_folder(const std::string& folder)
{
    const char* path = folder.empty() ? "." : folder.c_str();
    if (make_folder(path)) {
        new_folder = path;
    } else if (errno != EEXIST) {
        report_error(errno, "cannot create folder %s", path);
        return false;
    }
    return lock_target_folder(path);
}

void remove_new_target_folder()
{
    if (!new_folder.empty())
        remove_empty_folder(new_folder.c_str());
}

bool check_target(const std::string& path)
{
    const char* name = path.c_str();
    const target_look look = look_at_target(name);
    switch (look.kind) {
    case target_kind::missing:
        if (look.error == ENOENT)
            return true;
        report_error(look.error, "cannot write %s", name);
        return false;
    case target_kind::folder:
        report_error(EISDIR, "cannot write %s", name);
        return false;
    case target_kind::other:
        report("cannot write %s: not a regular file", name);
        return false;
    case target_kind::file:
        break;
    }
    if (!look.may_replace) {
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
    if (!write_all(f.fd, bytes, count) || flush_file(f.fd) != 0) {
        const int e = errno;
        hold_stop_signals(true);
        stage_discard(f);
        hold_stop_signals(false);
        if (!stop_requested()) // a stop is main's to report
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
