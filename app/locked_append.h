// One whole record at the end of a file that several processes append to
// at once: under a lock of one byte far past any end, moved to the end,
// then one write. The rule of run.exe's start trace, and of the tests'
// stand-ins' log, the benchmark's step marks and the bridge's trace; C or
// C++ without the standard library, so that the timing build and the
// bridge can take it too.
#pragma once

#ifndef __cplusplus
#include <stdbool.h>
#endif
#include <windows.h>

// The trace's byte: past any end that a log or a trace can reach, so that
// the lock blocks no reader. The system's append for FILE_APPEND_DATA
// alone is not one step under Wine: two processes' records mix there.
static const DWORD locked_append_byte_high = 0x7FFFFFFF;

// Opens `path` for appending, creating it; INVALID_HANDLE_VALUE on failure.
static inline HANDLE open_for_locked_append(const char *path)
{
    return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
}

// Takes the lock, waiting for a writer that holds it; false when it could
// not be taken (the write may go on without it).
static inline bool lock_for_append(HANDLE file, OVERLAPPED *lock_range)
{
    ZeroMemory(lock_range, sizeof *lock_range);
    lock_range->OffsetHigh = locked_append_byte_high;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, lock_range) != FALSE;
}

static inline void unlock_after_append(HANDLE file, OVERLAPPED *lock_range)
{
    UnlockFileEx(file, 0, 1, 0, lock_range);
}

// Writes the bytes at the file's end in one write; a file that has no end
// to move to (a pipe, a device) takes them where it is. False when the
// move or the write failed.
static inline bool append_at_end(HANDLE file, const void *data, DWORD size)
{
    LARGE_INTEGER no_move;
    no_move.QuadPart = 0;
    DWORD written = 0;
    // A disk file whose end cannot be found would be written over from its start.
    if (!SetFilePointerEx(file, no_move, NULL, FILE_END) && GetFileType(file) == FILE_TYPE_DISK)
        return false;
    return WriteFile(file, data, size, &written, NULL) && written == size;
}

// Appends the bytes in one write while holding the lock; false when the
// lock, the move to the end or the write failed.
static inline bool locked_append(HANDLE file, const void *data, DWORD size)
{
    OVERLAPPED lock_range;
    if (!lock_for_append(file, &lock_range))
        return false;
    bool done = append_at_end(file, data, size);
    unlock_after_append(file, &lock_range);
    return done;
}
