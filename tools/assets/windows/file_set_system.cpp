#include "tools/assets/file_set_system.h"

#include <cerrno>
#include <cwchar>

#include <windows.h>

#include "tools/common/report.h"
#include "platform/stop.h"
#include "platform/system_files.h"

namespace {
// How long one wait for another run's lock lasts before the stop request is
// looked at again, in milliseconds.
constexpr DWORD lock_poll_ms = 100;

// The folder's lock: a mutex named after the folder's volume and index, so
// that every name of one folder takes the same lock; the system releases it
// when the process ends.
HANDLE folder_lock = nullptr;
} // namespace

bool lock_target_folder(const char* path)
{
    const file_identity id = identify_path(path);
    if (id.kind != file_kind::folder) {
        report_error(id.kind == file_kind::missing ? id.error : ENOTDIR, "cannot write into %s", path);
        return false;
    }
    if (!id.known)
        return true; // a folder without an index is written unlocked
    wchar_t name[64];
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\afterglow-assets-%llx-%llx", id.volume, id.index);
    folder_lock = CreateMutexW(nullptr, FALSE, name);
    if (folder_lock == nullptr)
        return true; // no lock to be had: written unlocked, as on a file system without locks
    DWORD waited = WaitForSingleObject(folder_lock, 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        return true;
    report("waiting for another %s writing into %s", program_name, path);
    while ((waited = WaitForSingleObject(folder_lock, lock_poll_ms)) == WAIT_TIMEOUT) {
        if (stop_requested())
            return false;
    }
    return true;
}

target_look look_at_target(const char* path)
{
    const file_identity id = identify_link(path);
    target_look look;
    look.error = id.error;
    look.may_replace = true; // no sticky-folder rule: the rename finds what the folder allows
    if (id.kind == file_kind::folder)
        look.kind = target_kind::folder;
    else if (id.kind == file_kind::regular)
        look.kind = target_kind::file;
    else if (id.kind != file_kind::missing)
        look.kind = target_kind::other;
    return look;
}

int target_present(const char* target)
{
    return identify_link(target).kind == file_kind::missing ? 0 : 1;
}

unsigned long process_number()
{
    return static_cast<unsigned long>(GetCurrentProcessId());
}

bool keep_under(const char* target, const char* kept, bool& moved)
{
    // The name is this process's own; one left by a run that was killed is
    // stale.
    remove_file(kept);
    if (link_file(target, kept))
        return true;
    if (replace_file(target, kept, true)) {
        moved = true;
        return true;
    }
    return false;
}
