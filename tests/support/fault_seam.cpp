// The calls of the product library that the fault seam replaces
// (fault_seam_calls.txt), as the seam build makes them.
#include "fault_seam.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
// Atomic, so that allocations made on several threads are counted without a lock.
std::atomic<int> countdown{ 0 };
std::atomic<long> held{ 0 };
std::atomic<long> allocations{ 0 };
std::atomic<size_t> last_size{ 0 };
std::atomic<size_t> failing_size{ 0 };

// Counts every request, then tries the size trigger before the countdown. A request that the size
// trigger fails returns early and so uses up no step of the countdown.
bool should_fail(size_t size)
{
    allocations++;
    size_t wanted = failing_size.load();
    // The exchange clears the trigger as it fires, so one request fails even if two threads ask
    // for that size at once.
    if (wanted != 0 && wanted == size && failing_size.compare_exchange_strong(wanted, 0))
        return true;
    int left = countdown.load();
    if (left <= 0)
        return false;
    // fetch_sub gives the value before the subtraction: after fail_allocation_after(3) the
    // requests see 3, 2 and 1, and the third fails. Two threads may both pass the check above at
    // 1; one then sees 1 and fails, the other sees 0 and goes on, and the -1 left behind still
    // counts as disarmed.
    if (countdown.fetch_sub(1) == 1)
        return true;
    return false;
}
} // namespace

extern "C" void *seam_malloc(size_t size)
{
    if (should_fail(size))
        return nullptr;
    // A request made to fail leaves the earlier size in place.
    last_size = size;
    void *block = malloc(size);
    if (block != nullptr) {
        held++;
        memset(block, 0xCD, size);
    }
    return block;
}

extern "C" void *seam_calloc(size_t count, size_t size)
{
    // The trigger compares the total: 4 items of 8 bytes match fail_allocation_of_size(32).
    if (should_fail(count * size))
        return nullptr;
    last_size = count * size;
    // Not filled with 0xCD as in seam_malloc, since a caller of calloc relies on zero bytes.
    void *block = calloc(count, size);
    if (block != nullptr)
        held++;
    return block;
}

extern "C" void seam_free(void *block)
{
    // Freeing null is allowed and was never counted as a block, so it must not lower the count.
    if (block != nullptr)
        held--;
    free(block);
}

void fail_allocation_after(int count)
{
    countdown = count;
}

void fail_allocation_of_size(size_t size)
{
    failing_size = size;
}

long product_blocks_held()
{
    return held.load();
}

long product_allocations()
{
    return allocations.load();
}

size_t last_allocation_size()
{
    return last_size.load();
}

// ---- Platform calls ----
//
// The product calls these through the import pointers below, renamed from
// the platform's: each wrapper fails the call it was told to, and passes the
// others on.

namespace {
struct call_failure {
    std::atomic<int> countdown{ 0 };
    std::atomic<DWORD> error{ 0 };
};
// One slot for each platform_call, indexed by its value; a new enumerator needs a larger array.
call_failure failures[4];

// The same countdown as in should_fail, kept apart for each call: with nth 2 the first call lowers
// 2 to 1 and passes, the second lowers 1 to 0 and fails.
bool call_fails(platform_call call)
{
    call_failure &failure = failures[(int)call];
    if (failure.countdown.load() <= 0)
        return false;
    return failure.countdown.fetch_sub(1) == 1;
}
} // namespace

void fail_platform_call(platform_call call, int nth, unsigned long error)
{
    // The error goes in before the countdown, so that a thread which finds the call armed also
    // finds its error.
    failures[(int)call].error = error;
    failures[(int)call].countdown = nth;
}

extern "C" BOOL WINAPI seam_CreatePipe(PHANDLE read_end, PHANDLE write_end, LPSECURITY_ATTRIBUTES attributes,
                                       DWORD size)
{
    // A call made to fail never reaches the platform: no pipe is made and both handles stay as the
    // caller left them.
    if (call_fails(platform_call::create_pipe)) {
        SetLastError(failures[(int)platform_call::create_pipe].error);
        return FALSE;
    }
    return CreatePipe(read_end, write_end, attributes, size);
}

extern "C" BOOL WINAPI seam_DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process,
                                            LPHANDLE target, DWORD access, BOOL inherit, DWORD options)
{
    if (call_fails(platform_call::duplicate_handle)) {
        SetLastError(failures[(int)platform_call::duplicate_handle].error);
        return FALSE;
    }
    return DuplicateHandle(source_process, source, target_process, target, access, inherit, options);
}

// A failed wait still waits first, so that what follows finds the process
// ended, as it would after a wait that worked.
extern "C" DWORD WINAPI seam_WaitForSingleObject(HANDLE object, DWORD timeout_ms)
{
    DWORD outcome = WaitForSingleObject(object, timeout_ms);
    if (call_fails(platform_call::wait_for_single_object)) {
        // Set after the real wait, which could otherwise overwrite it.
        SetLastError(failures[(int)platform_call::wait_for_single_object].error);
        return WAIT_FAILED;
    }
    return outcome;
}

extern "C" BOOL WINAPI seam_GetExitCodeProcess(HANDLE process, LPDWORD exit_code)
{
    if (call_fails(platform_call::get_exit_code_process)) {
        SetLastError(failures[(int)platform_call::get_exit_code_process].error);
        return FALSE;
    }
    return GetExitCodeProcess(process, exit_code);
}

namespace {
std::atomic<bool> short_names_kept{ true };
std::mutex unkept_lock;
std::wstring unkept_below;

// Whether the path is the folder or lies below it, in any letter case.
bool at_or_below(const wchar_t *path, const std::wstring &folder)
{
    size_t length = folder.size();
    return length != 0 && wcslen(path) >= length &&
           CompareStringOrdinal(path, (int)length, folder.c_str(), (int)length, TRUE) == CSTR_EQUAL &&
           (path[length] == L'\\' || path[length] == L'\0');
}
} // namespace

void keep_short_names(bool kept)
{
    short_names_kept = kept;
}

void keep_no_short_names_below(const wchar_t *folder)
{
    std::lock_guard<std::mutex> hold(unkept_lock);
    unkept_below = folder != nullptr ? folder : L"";
}

// A volume that keeps no short names gives every path back as it is, as
// Windows does there.
extern "C" DWORD WINAPI seam_GetShortPathNameW(LPCWSTR path, LPWSTR short_path, DWORD size)
{
    bool kept = short_names_kept;
    {
        std::lock_guard<std::mutex> hold(unkept_lock);
        kept = kept && !at_or_below(path, unkept_below);
    }
    if (kept)
        return GetShortPathNameW(path, short_path, size);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return 0;
    DWORD length = (DWORD)wcslen(path);
    if (length + 1 > size)
        return length + 1;
    memcpy(short_path, path, (length + 1) * sizeof(wchar_t));
    return length;
}

namespace {
std::mutex call_log_lock;
std::vector<std::string> call_log;
// Off until a test starts it, so that the log does not grow in every other.
bool call_log_on = false;

void log_call(const char *name)
{
    std::lock_guard<std::mutex> hold(call_log_lock);
    if (call_log_on)
        call_log.push_back(name);
}
// 0 while the clock runs; else the time it stands at, as a FILETIME's value.
std::atomic<unsigned long long> stopped_clock{ 0 };
} // namespace

void start_call_log()
{
    std::lock_guard<std::mutex> hold(call_log_lock);
    call_log.clear();
    call_log_on = true;
}

std::vector<std::string> logged_calls()
{
    std::lock_guard<std::mutex> hold(call_log_lock);
    return call_log;
}

extern "C" DWORD WINAPI seam_FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer,
                                            DWORD size, va_list *arguments)
{
    log_call("FormatMessageA");
    return FormatMessageA(flags, source, id, language, buffer, size, arguments);
}

extern "C" DWORD WINAPI seam_FormatMessageW(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPWSTR buffer,
                                            DWORD size, va_list *arguments)
{
    log_call("FormatMessageW");
    return FormatMessageW(flags, source, id, language, buffer, size, arguments);
}

void stop_product_clock_at(unsigned hours, unsigned minutes, unsigned seconds, unsigned milliseconds)
{
    SYSTEMTIME time = {};
    time.wYear = 2027;
    time.wMonth = 1;
    time.wDay = 4;
    time.wHour = (WORD)hours;
    time.wMinute = (WORD)minutes;
    time.wSecond = (WORD)seconds;
    time.wMilliseconds = (WORD)milliseconds;
    FILETIME file_time;
    SystemTimeToFileTime(&time, &file_time);
    stopped_clock = ((unsigned long long)file_time.dwHighDateTime << 32) | file_time.dwLowDateTime;
}

void run_product_clock()
{
    stopped_clock = 0;
}

extern "C" void WINAPI seam_GetSystemTimeAsFileTime(LPFILETIME now)
{
    unsigned long long stopped = stopped_clock;
    if (stopped == 0) {
        GetSystemTimeAsFileTime(now);
        return;
    }
    now->dwLowDateTime = (DWORD)stopped;
    now->dwHighDateTime = (DWORD)(stopped >> 32);
}

namespace {
struct procedure_replacement {
    std::string library;
    std::string function;
    void *replacement;
};
std::mutex replacements_lock;
std::vector<procedure_replacement> replacements;
} // namespace

replaced_procedure::replaced_procedure(const char *library, const char *function, void *replacement)
{
    std::lock_guard<std::mutex> hold(replacements_lock);
    replacements.push_back({ library, function, replacement });
}

replaced_procedure::~replaced_procedure()
{
    std::lock_guard<std::mutex> hold(replacements_lock);
    // Removes the newest entry, whichever object is ending, so these objects must end in the
    // reverse order of their making, as locals of nested scopes do.
    replacements.pop_back();
}

extern "C" FARPROC WINAPI seam_GetProcAddress(HMODULE module, LPCSTR name)
{
    // A name below 0x10000 is an ordinal, which no replacement names.
    if (((ULONG_PTR)name >> 16) != 0) {
        log_call(name);
        std::lock_guard<std::mutex> hold(replacements_lock);
        for (const procedure_replacement &r : replacements) {
            if (r.function != name || module == nullptr || GetModuleHandleA(r.library.c_str()) != module)
                continue;
            if (r.replacement == nullptr)
                SetLastError(ERROR_PROC_NOT_FOUND);
            return (FARPROC)r.replacement;
        }
    }
    return GetProcAddress(module, name);
}

// The import pointers that the renamed references of the product use, as
// the linker names them: on x86 with the C prefix "_" and the bytes of the
// arguments of a __stdcall call, on x86-64 plain.
#ifdef _WIN64
#define SEAM_IMPORT(call, bytes) "__imp_seam_" #call
#else
#define SEAM_IMPORT(call, bytes) "__imp__seam_" #call "@" #bytes
#endif
extern "C" {
void *seam_get_proc_address_import __asm__(SEAM_IMPORT(GetProcAddress, 8)) = (void *)&seam_GetProcAddress;
void *seam_create_pipe_import __asm__(SEAM_IMPORT(CreatePipe, 16)) = (void *)&seam_CreatePipe;
void *seam_duplicate_handle_import __asm__(SEAM_IMPORT(DuplicateHandle, 28)) = (void *)&seam_DuplicateHandle;
void *seam_wait_import __asm__(SEAM_IMPORT(WaitForSingleObject, 8)) = (void *)&seam_WaitForSingleObject;
void *seam_exit_code_import __asm__(SEAM_IMPORT(GetExitCodeProcess, 8)) = (void *)&seam_GetExitCodeProcess;
void *seam_short_path_import __asm__(SEAM_IMPORT(GetShortPathNameW, 12)) = (void *)&seam_GetShortPathNameW;
void *seam_format_message_import __asm__(SEAM_IMPORT(FormatMessageA, 28)) = (void *)&seam_FormatMessageA;
void *seam_format_message_wide_import __asm__(SEAM_IMPORT(FormatMessageW, 28)) = (void *)&seam_FormatMessageW;
void *seam_clock_import __asm__(SEAM_IMPORT(GetSystemTimeAsFileTime, 4)) = (void *)&seam_GetSystemTimeAsFileTime;
}
