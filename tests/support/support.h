// Helpers the tests share: scratch directories, processes, the stand-ins'
// log, environment variables, registry keys and the message-box answerer.
#ifndef RUN_TESTS_SUPPORT_H
#define RUN_TESTS_SUPPORT_H

// windows.h as the product includes it, and the product's name.
#include "app/common.h"

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <atomic>
#include <mutex>
#include <functional>

#include <gtest/gtest.h>

#include "handles.h"

// ---- The system's texts ----

// The system's text for an error code as a trace line gives it: without its
// line break, its inserts filled with the trace's word for the file; empty
// where the system has none.
std::string trace_system_text(DWORD code);

// ---- Files and directories ----

// The text in UTF-16, through the ANSI code page.
std::wstring to_wide(const std::string &text);
// UTF-16 and UTF-8, for names beyond the code page.
std::string utf8_of(const std::wstring &text);
std::wstring from_utf8(const std::string &text);
// The short (8.3) form of an existing path in the ANSI code page, which the
// ANSI helpers here take; empty when the volume keeps none that it writes.
std::string short_form_of(const std::wstring &path);
// The long form of a path given in any form, in UTF-8; the path as it is
// (converted) when it does not exist.
std::string long_form_utf8(const std::string &ansi_path);

// The directory of the running test program (build\tests).
std::string tests_dir();
// build\run.exe, as the build left it.
std::string built_run_exe();
// A stand-in of tests\doubles by file name ("java.exe", "jvm.dll", ...).
std::string double_path(const char *file_name);

std::string join_path(const std::string &directory, const std::string &name);
void write_file(const std::string &path, const std::string &content);
bool file_exists(const std::string &path);
bool read_file(const std::string &path, std::string *content);
// Creates every missing directory of the path.
void make_dirs(const std::string &path);
void copy_file(const std::string &from, const std::string &to);
// Removes a file or a whole tree.
void remove_tree(const std::string &path);
// Waits (bounded) until the path exists; true when it does.
bool wait_for_file(const std::string &path, DWORD timeout_ms = 60000);

// A path as the system compares it: either separator, any case.
std::string comparable(const std::string &path);
std::vector<std::string> comparable_all(std::vector<std::string> paths);
bool same_path(const std::string &a, const std::string &b);

// The working directory of this process, put back when the object goes.
struct scoped_working_dir {
    scoped_working_dir();
    ~scoped_working_dir();
    scoped_working_dir(const scoped_working_dir &) = delete;
    scoped_working_dir &operator=(const scoped_working_dir &) = delete;
    // Makes `directory` the working directory; false when it cannot be.
    bool enter(const std::string &directory);
    std::string saved;
};

// A fresh directory for one test, removed with everything in it at the end.
struct scratch_dir {
    explicit scratch_dir(const std::string &label);
    ~scratch_dir();
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    std::string path;
    std::string operator/(const std::string &name) const { return join_path(path, name); }
};

// ---- The application ----
//
// The facts of the application's description (app/product.h), as the
// tests expect them.

// The application's jars in the order of the class path, as the
// description names them.
std::vector<std::string> application_jars();
// The class path run.exe gives the runtime: the jars joined by `separator`,
// each with `slash` between its parts.
std::string application_class_path(char separator = ';', char slash = '\\');
// The folder of the application directory whose full path the options
// name, and that path below `app_dir`; both empty where no option names one.
std::string application_folder_name();
std::string application_folder_in(const std::string &app_dir);
// The property whose value is the folder's full path (the first, where
// several are); empty where none is.
std::string folder_property();
// The options of run.exe's block, in order, with `folder_path` for the
// folder's full path, and the same as they stand on a java.exe command
// line, each followed by a space; how many the block holds.
std::vector<std::string> expected_jvm_options(const std::string &folder_path);
std::string expected_jvm_command_options(const std::string &folder_path);
size_t jvm_option_count();
// The main class as FindClass takes it, with slashes.
std::string main_class_path_name();
// The name of run.exe's icon group, which the resource script takes as a
// bare word.
std::string icon_group_name();
// "\<home folder>\.lock", and the application's lock file for this APPDATA.
std::string lock_file_suffix();
std::string lock_file_below(const std::string &app_data);

// Lays out an application directory: run.exe, the application's jars (as
// empty files) and the folder that the options name.
void lay_out_application(const std::string &app_dir, bool with_run_exe = true);

// A runtime home: with `with_exes` the bin\java.exe and bin\javaw.exe
// stand-ins, and with `jvm_kind` bin\<jvm_kind>\jvm.dll ("client" or "server").
void lay_out_runtime(const std::string &home, bool with_exes, const char *jvm_kind = nullptr);

// ---- Environment ----

// Sets (or with a null value removes) a variable of this process for the
// life of the object; children inherit it.
struct scoped_env {
    scoped_env(const char *name, const char *value);
    ~scoped_env();
    scoped_env(const scoped_env &) = delete;
    scoped_env &operator=(const scoped_env &) = delete;
    std::string name;
    bool had_value;
    std::string old_value;
};

// Variables that a scene sets one after another (each a scoped_env or the
// like), put back in the reverse order of setting when it goes, so that a
// variable set twice ends as it was before the first.
template <typename variable> struct scoped_variables {
    scoped_variables() = default;
    ~scoped_variables() { restore(); }
    scoped_variables(const scoped_variables &) = delete;
    scoped_variables &operator=(const scoped_variables &) = delete;
    template <typename name_type, typename value_type> void set(name_type name, value_type value)
    {
        saved.push_back(std::unique_ptr<variable>(new variable(name, value)));
    }
    void restore()
    {
        while (!saved.empty())
            saved.pop_back();
    }
    std::vector<std::unique_ptr<variable>> saved;
};

std::string get_env(const char *name, bool *is_set = nullptr);

// ---- Processes ----

struct process_result {
    bool started = false;
    bool ended = false;
    DWORD exit_code = 0;
    DWORD error = 0;
};

// Starts a program and waits for it (bounded; a process still running then
// is killed and counts as not ended).
process_result run_program(const std::string &application, const std::string &command_line, DWORD timeout_ms = 60000,
                           const char *current_dir = nullptr);

// "\"program\" arguments": a program's command line as a user's shell gives it.
std::string quoted_command_line(const std::string &program, const std::string &arguments);
// The full path of a process's image; empty when it cannot be read.
std::string image_of(HANDLE process);

// Starts a program without waiting; the caller owns the handles.
bool start_program(const std::string &application, const std::string &command_line, PROCESS_INFORMATION *info,
                   DWORD flags = 0, const char *current_dir = nullptr, BOOL inherit = FALSE);
// The same with everything in UTF-16, for names beyond the code page.
bool start_program_wide(const std::wstring &application, const std::wstring &command_line, PROCESS_INFORMATION *info,
                        DWORD flags = 0, const wchar_t *current_dir = nullptr, BOOL inherit = FALSE);
// The full path of a process's image in UTF-16; empty when it cannot be read.
std::wstring image_of_wide(HANDLE process);

// The 32 lowest free handle values of this process, in order: a handle
// that something kept would take one of them.
std::vector<HANDLE> free_handle_values();
// The write end of a pipe whose read end is closed already: a launch
// channel whose supervisor is gone. INVALID_HANDLE_VALUE when no pipe.
HANDLE channel_without_reader();
// A new inheritable event, and two questions about a handle value.
HANDLE inheritable_event();
bool is_open(HANDLE handle);
bool is_inheritable(HANDLE handle);

// True while a process with this id exists and has not ended.
bool process_alive(DWORD process_id);
// Ends these processes, as Task Manager would, and waits (bounded) for each.
void end_processes(const std::vector<DWORD> &ids);
// Ends every process whose image is below `directory` (clean-up after a test).
void kill_processes_below(const std::string &directory);
// Ids of the live processes whose image path starts with `directory`.
std::vector<DWORD> processes_below(const std::string &directory);

// ---- Following what a test started ----
//
// The test program is in a job of its own, made and joined as its tests begin
// (a failure to do so fails the program): every process that it starts,
// directly or through the product, and every process those start, is a
// member, and ends when the test program ends, at the latest. Wine reuses
// process ids, so parent ids are never used to follow. A helper program that
// a test started runs no tests and has no job of its own (test_job() is null
// there).

// Makes the job as the tests begin: the test programs' main calls it.
void add_test_job_environment();
HANDLE test_job();
// The live members of the job other than this process.
std::vector<DWORD> started_processes();
// How many processes have joined the job since it was made, this one
// included, whether they still run or not.
long processes_made();
// "id image, id image" for a failure message.
std::string describe_processes(const std::vector<DWORD> &ids);
// Polls until the condition holds; a failure that names `what` when
// `timeout_ms` has passed first.
::testing::AssertionResult wait_until(const std::function<bool()> &condition, const std::string &what,
                                      DWORD timeout_ms = 60000);
// Waits until every process this test started has ended (a console
// program's console host outlives it a little); the failure names those
// still running.
::testing::AssertionResult started_processes_end(DWORD timeout_ms = 60000);
// Ends whatever this test started that still runs.
void end_started_processes();

// One process of a followed run.
struct followed_process {
    DWORD id = 0;
    bool opened = true; // false: it ended before it could be opened
    std::string image;  // empty when it was not opened
    bool ended = false;
    DWORD exit_code = 0; // 99 when it was not opened: unknown
};

struct followed_run {
    bool started = false;
    bool ended = false; // the root ended in time
    DWORD error = 0;    // why it did not start
    DWORD root_id = 0;
    DWORD exit_code = 0;                   // the root's
    std::vector<followed_process> members; // in the order they were made, the root first
};

// Runs a program and waits (bounded) for it to end, learning from the job
// each process that the run makes. Each is opened at once and held until
// the run has ended, so its exit code can be read afterwards; one that ended
// before it could be opened is kept too, without image and as ended. With
// `own_images_below`, only processes whose image lies there (and the root,
// and those never opened) are kept: the system may start a helper of its own.
followed_run run_followed(const std::string &application, const std::string &command_line, const char *current_dir,
                          const std::string &own_images_below, DWORD timeout_ms = 60000);

// A process of a run that is followed while it runs: opened as the job
// reports it (null when it had ended before), its image read when first
// asked for (a process just made has none yet).
struct follower_member {
    DWORD id = 0;
    HANDLE process = nullptr;
    std::string image;
};

// The follower behind run_followed, for a test that acts while the run goes
// on: it takes the job's news whenever it waits.
struct process_follower {
    process_follower() = default;
    ~process_follower();
    process_follower(const process_follower &) = delete;
    process_follower &operator=(const process_follower &) = delete;

    // Starts the root; false with `error` when it cannot be.
    bool start(const std::string &application, const std::string &command_line, const char *current_dir);
    bool start_wide(const std::wstring &application, const std::wstring &command_line, const wchar_t *current_dir);
    // Takes the job's news for up to `wait_ms`: each new process is opened at once.
    void take_news(DWORD wait_ms);
    bool root_running() const;
    // Waits (bounded) for the root to end, taking the news meanwhile, and
    // then what news is left: whatever the root made was made before it ended.
    bool wait_for_root(DWORD timeout_ms);
    DWORD root_exit_code() const;
    // The members whose image is `file_name` directly in `directory`.
    std::vector<follower_member *> members_named(const std::string &directory, const char *file_name);
    // "id image" a line, for a failure message.
    std::string describe();
    // The image of a member, read once.
    static const std::string &image_of(follower_member &member);

    DWORD error = 0;
    PROCESS_INFORMATION root{};
    bool started = false;
    std::vector<follower_member> members; // in the order they were made, the root first
};

// The exit code of a member once it has ended (bounded), else 99.
DWORD exit_code_of(const follower_member &member, DWORD timeout_ms = 30000);

// ---- The stand-ins' log ----

using log_record = std::map<std::string, std::string>;
struct log_entry {
    std::string kind; // "process", "end", "jvm"
    std::vector<std::pair<std::string, std::string>> lines;
    std::string get(const std::string &key) const;
    bool has(const std::string &key) const;
};
// The lines of a text file without their line ends (LF or CR LF); an
// absent file gives none.
std::vector<std::string> lines_of(const std::string &path);
// Reads the log into records; an absent log gives none.
std::vector<log_entry> read_log(const std::string &path);
std::vector<log_entry> records_of_kind(const std::vector<log_entry> &log, const std::string &kind);
// The JNI calls of one [jvm] record in order: the values of its "call"
// lines, such as "FindClass name=X found=1".
std::vector<std::string> calls_of(const log_entry &record);
// The arguments main received, as the jvm.dll stand-in logs them in UTF-8.
std::vector<std::string> main_arguments_of(const log_entry &record);
// The calls that the jvm.dll stand-in logs for a start that reaches main
// with these arguments (UTF-8), from the lookup of the main class on.
std::vector<std::string> jni_calls_up_to_main(const std::vector<std::string> &arguments);

// What the stand-ins of a run did: the libraries loaded and the programs
// started, in order, as comparable paths.
struct runtime_outcome {
    std::vector<std::string> loaded;
    std::vector<std::string> started;
};
runtime_outcome outcome_in(const std::string &log_path);

// ---- Registry ----
//
// The Java runtime registration is one for the whole machine. A case that
// reads or changes it (any search that gets as far as the registry reads
// it) says so by its declaration: REGISTRY_TEST, REGISTRY_TEST_F or
// REGISTRY_TEST_P in place of TEST, TEST_F or TEST_P, on one line at the
// start of the line. The build reads those lines from the test sources
// (tests/CMakeLists.txt) and has ctest run these cases one at a time,
// holding a lock, and tells each case in RUN_TESTS_REGISTRY whether it
// holds it: "locked" or "unlocked". A declared case that does not hold it
// fails, and so does a case that uses the registry helpers below without
// being declared. Run by hand, a declared case needs
// RUN_TESTS_REGISTRY=locked, and no other such case running meanwhile.
#define REGISTRY_TEST(suite, name)                                                                                     \
    [[maybe_unused]] static const bool suite##_##name##_holds_the_registry_lock =                                      \
        declare_registry_case(#suite, #name);                                                                          \
    TEST(suite, name)
#define REGISTRY_TEST_F(fixture, name)                                                                                 \
    [[maybe_unused]] static const bool fixture##_##name##_holds_the_registry_lock =                                    \
        declare_registry_case(#fixture, #name);                                                                        \
    TEST_F(fixture, name)
#define REGISTRY_TEST_P(fixture, name)                                                                                 \
    [[maybe_unused]] static const bool fixture##_##name##_holds_the_registry_lock =                                    \
        declare_registry_case(#fixture, #name);                                                                        \
    TEST_P(fixture, name)
// Records a case of the macros above; true.
bool declare_registry_case(const char *suite, const char *name);

// Whether the running case holds the lock: it is declared, and ctest gave
// it the lock. A declared case that was not given it fails, saying why.
bool registry_lock_held();
// Fails the case unless it holds the lock (a case not declared, or not
// given it), saying why; true when it holds it.
bool expect_registry_lock();
// Removes every registration of both hives; a case that does not hold the
// lock fails instead, and nothing is removed.
void clear_java_registration();

// "Software\JavaSoft\Java Runtime Environment" under a hive, removed with
// everything below it on destruction (and before use, should an earlier
// run have left it). In a case that does not hold the lock, the case
// fails and the key is never touched.
struct scoped_java_registry {
    // In one view of the registry: 0 for the program's own, or
    // other_registry_view(). The raw string below writes the own view only.
    explicit scoped_java_registry(HKEY hive, REGSAM view = 0);
    ~scoped_java_registry();
    scoped_java_registry(const scoped_java_registry &) = delete;
    scoped_java_registry &operator=(const scoped_java_registry &) = delete;
    // Sets a value of the root key (subkey empty) or of a subkey.
    void set_string(const std::string &subkey, const char *name, const std::string &value, DWORD type = REG_SZ,
                    bool with_nul = true);
    void set_dword(const std::string &subkey, const char *name, DWORD value);
    void create_subkey(const std::string &subkey);
    HKEY hive;
    REGSAM view;
    bool held; // the case holds the lock: the key is this object's
};
// The view of the registry that a program of the other width reads:
// KEY_WOW64_32KEY from a 64-bit program, KEY_WOW64_64KEY from a 32-bit one.
REGSAM other_registry_view();
extern const char java_registry_path[];
// A REG_SZ value below java_registry_path stored exactly as given, with
// `nuls` NULs behind the text: the registry calls would add a missing one.
// False, and the case fails, when it does not hold the lock.
bool set_raw_registry_string(HKEY hive, const std::string &subkey, const wchar_t *name, const std::string &text,
                             int nuls);

// ---- Message boxes ----

struct box_seen {
    std::string caption;      // in the ANSI code page, or in UTF-8 for a box found by a caption in UTF-16
    std::string text;         // in UTF-8, read in UTF-16 whatever the caption
    std::vector<int> buttons; // control ids of the push buttons
    int default_button = 0;
    std::string icon;     // "warning", "error", "information", "question" or "",
                          // "other" in a box of another process
    DWORD process_id = 0; // of the process that shows the box
    int pressed = 0;
};

// Watches for dialog boxes with the caption in a thread of its own, records
// each when it first appears, and presses the next button of `answers` in it
// (the last one repeats). A box without the planned button is closed with
// the button that asks for the least (No, Cancel, OK), and fails the test
// with its caption and text when the answerer stops.
struct box_answerer {
    // With `hold_until`, each box is recorded at once but pressed only once
    // that file exists (a demo takes its picture meanwhile).
    box_answerer(const std::string &caption, std::vector<int> answers, const std::string &hold_until = "");
    // A caption in UTF-16, such as a path beyond the code page: the boxes'
    // captions are recorded in UTF-8, as their texts always are.
    box_answerer(const std::wstring &caption, std::vector<int> answers, const std::string &hold_until = "");
    ~box_answerer();
    box_answerer(const box_answerer &) = delete;
    box_answerer &operator=(const box_answerer &) = delete;
    // Waits (bounded) until `count` boxes have been answered.
    bool wait_for(size_t count, DWORD timeout_ms = 60000);
    std::vector<box_seen> seen();
    void stop();

    std::string caption;
    std::vector<int> answers;
    std::string hold_until;
    std::atomic<bool> stopping{ false };
    std::mutex lock;
    std::vector<box_seen> boxes;
    std::vector<std::string> unplanned;
    std::wstring wide_caption;
    bool in_utf8 = false;
    std::thread watcher;

private:
    void watch();
};

// The text with each CR LF as LF, as the box reader gives it.
std::string lf_lines(const std::string &text);

// The text for the crash prompt and the runtime message, as the user reads
// them: the description's texts with the product name put in.
extern const char *const crash_prompt_text;
extern const char *const java_needed_text;
// The box is the crash prompt, with this caption: its text, Yes and No with
// Yes the default, and (in a box of this process) the warning icon.
void expect_crash_prompt(const box_seen &box, const std::string &caption);

#endif
