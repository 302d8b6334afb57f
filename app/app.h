// What the supervision side offers: the entry's helpers, the message boxes,
// both ends of the launch channel and the supervisor loop.
#ifndef RUN_APP_H
#define RUN_APP_H

#include "common.h"
#include "sizes.h"

// Styles of the boxes: the crash prompt, and the two error boxes.
#define CRASH_PROMPT_STYLE (MB_YESNO | MB_ICONWARNING)
#define ERROR_BOX_STYLE (MB_OK | MB_ICONERROR)

// ---- Start trace (trace.cpp) ----
//
// TRACE("name", "format", ...) and TRACE_FAILURE("name", error, "format", ...)
// mark a step of the start. When TRACE_VARIABLE (product.h) names a file,
// each mark appends a line to it: the system's clock (UTC, HH:MM:SS.mmm),
// which orders the lines of all processes, the milliseconds since the
// process started, the role, the process id, "[name] " and the formatted
// text, and for a failure ": <error> (<the system's text for it>)", the
// text's inserts filled with TRACE_INSERT. Off, a mark
// evaluates none of its arguments. One "%ls" of a format takes a name as
// the platform gave it in UTF-16, in its place in the sentence. The file is
// UTF-8: a name keeps every character. The timing build of the benchmark (RUN_STEP_MARKS) also
// records the time of each mark under its name.
//
// The name is the trace point's own and says which step it is: lower-case
// words joined by dots and dashes, the first the area of the start it
// belongs to ("attempt.jvm-absent"). It stays when the text is reworded, so
// that the tests and the benchmark find a step by its name; no two trace
// points share one (tests/scripts/trace_names_test.sh). It is a string
// literal that the macros join to the format at compile time: a call passes
// no argument more for it.

// What a system text's inserts (%1) read as in the trace: the line names the file.
#define TRACE_INSERT "the file"

// True once start_trace has opened the file that the variable names.
extern bool trace_on;
// Reads the variable, the one call that a start without a trace makes,
// and opens the file it names.
void start_trace(void);
// "supervisor" or "launcher": the lines before it wait for it.
void trace_role(const char *role);
// Writes one line; keeps the last error as it was.
void trace_line(DWORD error, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The error of a failed file test, or 0 when it says only that the file
// is missing, which the line says already.
DWORD trace_unless_missing(DWORD error);
// The trace file's full path, or null while there is no trace (or no
// full path for it).
const wchar_t *trace_file_path(void);

// ---- The separate Java process's output beside the trace (trace_output.cpp) ----

// Launcher, while the trace is on: a new file beside the trace for the
// output of the Java process that it starts, as an inheritable handle for
// the process's standard output and error, its path in `path`;
// INVALID_HANDLE_VALUE without a trace, or where the file cannot be made.
HANDLE create_java_output_file(const char *java_exe, wchar_t *path, size_t size);
// Launcher, once the process was created or not: closes the handle, and
// names the file in the trace, or deletes it when nothing started.
void close_java_output_file(HANDLE file, const wchar_t *path, const char *java_exe, bool started);
// Supervisor, after the Java process of the launcher child `launcher_id`
// ended with a non-zero exit code: the file's last lines into the trace.
void trace_java_output_tail(DWORD launcher_id);

#ifdef RUN_STEP_MARKS
void step_mark(const char *name);
#define TRACE_STEP_MARK(name) step_mark(name)
#else
#define TRACE_STEP_MARK(name) ((void)0)
#endif

#define TRACE_FAILURE(name, error, ...)                                                                                \
    do {                                                                                                               \
        TRACE_STEP_MARK(name);                                                                                         \
        if (trace_on)                                                                                                  \
            trace_line((error), "[" name "] " __VA_ARGS__);                                                            \
    } while (0)
#define TRACE(name, ...) TRACE_FAILURE(name, 0, __VA_ARGS__)

// ---- Names beyond the code page (names.cpp) ----
//
// A path, an environment or registry value or an argument may hold any
// character; the ANSI calls take only those of the system's code page, and
// the platform's ANSI form of a name turns the others into "?" or into
// look-alikes. These give the ANSI form only where it is the name itself,
// and else the short (8.3) form of a path, which names the same file in
// characters that every code page writes.

// ANSI_PATH_SIZE (sizes.h): room for the ANSI form of a path of 260
// characters, where a double-byte code page writes each in two bytes, and
// its NUL.

// The ANSI form of `text` into `buffer`, when the code page writes each of
// its characters; ERROR_NO_UNICODE_TRANSLATION when it cannot,
// ERROR_INSUFFICIENT_BUFFER when the form does not fit. Plain ASCII takes
// no call.
DWORD ansi_form_of(const wchar_t *text, char *buffer, int size);

// The ANSI form of an existing path into `buffer`: the path itself where
// the code page writes it, else its short form. ERROR_NO_UNICODE_TRANSLATION
// when neither can be written (the volume keeps no short name for it), or
// the error of the short-name call (the path does not exist). `what` names
// the path in the trace, which gives both forms.
DWORD ansi_path_of(const char *what, const wchar_t *path, char *buffer, int size);

// True when every unit of the text is below 0x80, which every ANSI code
// page writes as itself; *length gets the text's length.
bool is_plain_ascii(const wchar_t *text, size_t *length);
// The 8-bit text in UTF-16 through `code_page`, as a new heap string, or null.
wchar_t *wide_text_in(UINT code_page, const char *text);
// The same through the system's code page, in which the ANSI calls read
// names (the thread's may differ).
wchar_t *wide_form_of(const char *text);

// CreateProcessW for a command line that the code page cannot write whole,
// as the ANSI creation would be made: `application` (ANSI, or null) names
// the program; handles are inherited. `output`, unless it is
// INVALID_HANDLE_VALUE, becomes the process's standard output and error.
// Keeps the creation's last error.
BOOL create_process_wide(const char *application, wchar_t *command_line, DWORD flags, HANDLE output,
                         PROCESS_INFORMATION *process);

// ---- The command line's tail (command_line.cpp) ----

// The command line without its first item and the spaces and tabs behind
// it; points into command_line. Null only when command_line is null.
const char *command_line_tail(const char *command_line);

// The tail of the process's command line in UTF-16 where the ANSI tail
// lost characters that the code page cannot write; null where the ANSI
// tail holds the arguments whole, as it does for every ASCII text.
const wchar_t *whole_tail_beyond_code_page(void);

// ---- Entry and role (entry.cpp, role.cpp) ----

// The whole start-up after the tail has been cut: attach to the parent's
// console, read the own path, pick the role and run it. Returns the exit
// code, which is 0 on every path.
int run_entry(const char *tail);

// Reads the executable's full path (at most 260 characters) into a new heap
// string that the caller frees.
DWORD get_module_path(char **out_path);

// Writes 1 into *same_module when the parent process runs the executable
// that own_path begins with, 0 when it runs another; leaves it alone on
// every failure. Its trace lines tell what it found; the caller picks the
// role from the flag and names it to the trace.
DWORD parent_is_same_module(const char *own_path, int *same_module);

// ---- Message boxes (messages.cpp) ----

// Shows string `id` of the own string table, formatted with `inserts`, in a
// box without owner. Returns the button that closed it, or 0 when no box
// was shown. A text of plain ASCII goes through the ANSI calls; one beyond
// it through show_wide_resource_message.
int show_resource_message(UINT id, const DWORD_PTR *inserts, const char *caption, UINT style);

// The same through the UTF-16 calls, which show every character on every
// code page. The texts take one insert, %1, an ANSI string as for the ANSI
// calls.
int show_wide_resource_message(UINT id, const DWORD_PTR *inserts, const char *caption, UINT style);

// The launcher's final error box: the system's text for `code`, when the
// system has one.
void show_error_message(DWORD code, const char *caption);

// A box's caption is the own path as the user knows it: where the own path
// is the short form of a name beyond the code page, the boxes show that
// name. This is the caption in UTF-16, as a new heap string, or null.
wchar_t *box_caption(const char *own_path);

// The box that says that `name`, which `what` names ("the folder", say),
// cannot be written in this system's code page and has no short form, and
// then `advice`: what to do.
void show_unwritable_name_message(const char *what, const wchar_t *name, const char *advice, const wchar_t *caption);

// ---- Calls bound when first needed (late_bound.cpp) ----
// LoadStringA, LoadStringW, MessageBoxA and MessageBoxW (no owner) and
// CommandLineToArgvW, with their results; 0 or null, with the last error
// set, when the library or the function cannot be had.
int late_load_string(HINSTANCE instance, UINT id, char *buffer, int size);
int late_load_string_wide(HINSTANCE instance, UINT id, wchar_t *buffer, int size);
int late_message_box(const char *text, const char *caption, UINT style);
int late_message_box_wide(const wchar_t *text, const wchar_t *caption, UINT style);
wchar_t **late_command_line_to_argv(const wchar_t *command_line, int *count);
// RegOpenKeyExA (options 0), RegQueryValueExW and RegCloseKey, with their
// status; the last error when advapi32 cannot be had.
LONG late_reg_open_key(HKEY parent, const char *name, REGSAM access, HKEY *out_key);
// Registry values keep every character only in UTF-16.
LONG late_reg_query_value_wide(HKEY key, const wchar_t *name, DWORD *type, BYTE *data, DWORD *size);
LONG late_reg_close_key(HKEY key);

// ---- Launch channel (channel.cpp) ----

// The 8 bytes the launcher sends: ids of a Java process created suspended.
// Process and thread ids are DWORDs on 64-bit Windows too, so the record
// is the same for both builds.
struct start_record {
    DWORD process_id;
    DWORD thread_id;
};

// Launcher: its uninheritable write end while the channel is open, else
// INVALID_HANDLE_VALUE.
extern HANDLE channel_handle;

// Launcher: takes a leading "--channel=<handle>" off the tail, adopting the
// handle into channel_handle, and returns the rest. Null for a null tail.
const char *parse_channel_option(const char *tail);
// Launcher: the rest of the UTF-16 tail behind a leading channel option, by
// the same rule (white space is its bytes' units only); it takes nothing
// over. Null for a null tail.
const wchar_t *skip_channel_option_wide(const wchar_t *tail);

// Launcher: sends the record and closes the channel; does nothing when it
// is closed. True only when all 8 bytes were written.
bool send_start_record(DWORD process_id, DWORD thread_id);

// Launcher: closes an open channel without a record.
void close_launch_channel(void);

// Supervisor: a pipe whose read end is uninheritable and whose write end is
// inheritable. On failure the caller closes whatever end is still held.
bool create_launch_channel(HANDLE *read_end, HANDLE *write_end);

// Supervisor: "run.exe --channel=<write end> <tail>" as a new heap string.
DWORD format_launcher_command_line(HANDLE write_end, const char *tail, char **out_command_line);

// Supervisor: the same in UTF-16, for a tail beyond the code page.
DWORD format_launcher_command_line_wide(HANDLE write_end, const wchar_t *tail, wchar_t **out_command_line);

// Supervisor: closes the write end, reads the record and closes the read
// end. *watched holds the launcher child on entry and, after an adoption,
// the Java process on return (the launcher child's handle then closed).
DWORD choose_watched_process(HANDLE *read_end, HANDLE *write_end, HANDLE *watched);

// ---- Supervisor (supervisor.cpp) ----

// 1 while another supervised launch is wanted; only a Yes sets it again.
extern int relaunch_requested;

// Runs supervised launches while relaunch_requested is set.
void run_supervisor(const char *own_path, const char *tail);

#endif
