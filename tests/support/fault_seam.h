// The test build's fault seam: a copy of the product library whose calls
// named "seam" in fault_seam_calls.txt (malloc, calloc and free, and a few
// platform calls) come here, their symbols renamed at link time, so that a
// test can fail the Nth allocation or call, count the blocks still held,
// and see which calls were made.
// The calls that the product binds late go through its GetProcAddress,
// which replaced_procedure below takes over.
#ifndef RUN_TESTS_FAULT_SEAM_H
#define RUN_TESTS_FAULT_SEAM_H

#include <cstddef>
#include <string>
#include <vector>

// The next `count` - 1 allocations succeed and the one after fails; 0
// disarms. Only the product's own allocations count.
void fail_allocation_after(int count);
// The next allocation of exactly `size` bytes fails, whichever it is; 0
// disarms.
void fail_allocation_of_size(size_t size);
// Blocks the product allocated and has not freed yet.
long product_blocks_held();
// Allocations the product has asked for since the start.
long product_allocations();
// The size of the product's last allocation. New blocks are filled with
// 0xCD, so a test sees which bytes the product never wrote.
size_t last_allocation_size();
// The product's free: a block that the product handed over goes back here.
extern "C" void seam_free(void *block);

// Platform calls of the product that a test can make fail: the `nth` call
// from now on fails, with `error` as the last error (a failed wait has
// waited first); 0 disarms. The test's own calls are never affected.
enum class platform_call { create_pipe, duplicate_handle, wait_for_single_object, get_exit_code_process };
void fail_platform_call(platform_call call, int nth, unsigned long error);

// The product's GetShortPathNameW as on a volume that keeps short names
// (the default, as Wine's do) or as on one that keeps none: every path
// comes back as it is, and a name beyond the code page has no ANSI form.
void keep_short_names(bool kept);
// The same for the paths at or below `folder` alone (null: none), as on a
// volume of their own that keeps no short names, the others' kept.
void keep_no_short_names_below(const wchar_t *folder);

// The product's clock (GetSystemTimeAsFileTime) stands at this time of
// day (UTC) on a fixed date for every call, until the clock runs again.
void stop_product_clock_at(unsigned hours, unsigned minutes, unsigned seconds, unsigned milliseconds);
void run_product_clock();

// Starts the log of the product's calls anew: each FormatMessageA and
// FormatMessageW, and each call that the product binds late, by the name
// that it looks up. logged_calls gives them in order.
void start_call_log();
std::vector<std::string> logged_calls();

// The product's GetProcAddress of `function` in the module that `library`
// names (as GetModuleHandleA takes it) gives `replacement` instead, or fails
// with ERROR_PROC_NOT_FOUND when `replacement` is null, for the life of the
// object: a library that lacks an export, or an export that fails.
struct replaced_procedure {
    replaced_procedure(const char *library, const char *function, void *replacement);
    ~replaced_procedure();
    replaced_procedure(const replaced_procedure &) = delete;
    replaced_procedure &operator=(const replaced_procedure &) = delete;
};

#endif
