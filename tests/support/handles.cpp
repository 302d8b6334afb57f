// How many handles a process holds, from the system's handle table: Wine's
// GetProcessHandleCount always reports 0.
#include "handles.h"

#include <vector>

namespace {

struct handle_entry {
    USHORT process_id;
    USHORT back_trace_index;
    UCHAR object_type;
    UCHAR attributes;
    USHORT value;
    void *object;
    ULONG access;
};
struct handle_table {
    ULONG count;
    handle_entry entries[1];
};
using query_system_information_function = LONG(WINAPI *)(ULONG, void *, ULONG, ULONG *);
const ULONG system_handle_information = 16;
const LONG status_info_length_mismatch = (LONG)0xC0000004;

} // namespace

long handle_count(DWORD process_id)
{
    static const query_system_information_function query = (query_system_information_function)(void *)GetProcAddress(
        GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    if (query == nullptr)
        return -1;
    // The table grows between two calls when other processes open handles.
    for (ULONG size = 1 << 16; size <= (1u << 28); size *= 2) {
        std::vector<char> buffer(size);
        handle_table *table = (handle_table *)buffer.data();
        ULONG needed = 0;
        LONG status = query(system_handle_information, table, size, &needed);
        if (status == status_info_length_mismatch)
            continue;
        if (status != 0)
            return -1;
        long count = 0;
        // The table holds the low 16 bits of each process id.
        for (ULONG i = 0; i < table->count; i++)
            if (table->entries[i].process_id == (USHORT)process_id)
                count++;
        return count;
    }
    return -1;
}
