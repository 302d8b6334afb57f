// The scene of a run of the real run.exe: an application directory with
// run.exe and the application's files, a private APPDATA, the stand-ins'
// log, a PATH of the system's directories only, no Java variables and no
// Java runtime registered.
#ifndef RUN_TESTS_E2E_H
#define RUN_TESTS_E2E_H

#include "support.h"

#include <memory>

struct e2e_app {
    // The scene lies in a scratch folder named after `label`.
    explicit e2e_app(const std::string &label = "e2e");
    ~e2e_app();

    scratch_dir dir;
    std::string app = dir / "app";
    std::string run_exe = app + "\\run.exe";
    std::string app_data = dir / "appdata";
    std::string lock = lock_file_below(app_data);
    std::string log = dir / "log.txt";
    // Where run.exe writes its start trace once trace_to() has asked for it.
    std::string trace = dir / "trace.txt";
    // The system's own directories, as a clean machine has them.
    std::string system_path;
    scoped_variables<scoped_env> environment;

    // Sets a variable for run.exe and everything it starts (null: unset).
    void set_env(const char *name, const char *value);
    // Has run.exe write its start trace to `path` (empty: no trace).
    void trace_to(const std::string &path);
    // Adds a directory to the end of the PATH run.exe gets.
    void add_to_path(const std::string &directory);
    // Puts the Java-process stand-in into `directory` under `file_name`,
    // with optional settings in its .cfg file.
    std::string put_java(const std::string &directory, const char *file_name, const std::string &settings = "");

    // Runs run.exe with the argument text, from another working directory,
    // and waits for the supervisor to end.
    process_result run(const std::string &arguments = "", DWORD timeout_ms = 60000);
    // Starts run.exe so, without waiting; the caller owns the handles.
    bool start(const std::string &arguments, PROCESS_INFORMATION *info);

    std::vector<log_entry> records(const char *kind) const { return records_of_kind(read_log(log), kind); }
};

// Runs run.exe with the argument text, pressing the answers in its boxes in
// turn; fails the case unless it ends with exit code 0. The boxes it showed.
std::vector<box_seen> run_answering(e2e_app &scene, const std::string &arguments, std::vector<int> answers);

// One line of run.exe's start trace.
struct trace_entry {
    // The system's clock (UTC) at the line, which all processes share.
    unsigned hours = 0, minutes = 0, seconds = 0, clock_milliseconds = 0;
    // The milliseconds since the line's process started.
    unsigned long milliseconds = 0;
    std::string role;
    DWORD process_id = 0;
    // The trace point's name, from the "[name] " that begins the step.
    std::string name;
    // The step's text behind it.
    std::string text;
};

// The start trace's lines; a line without the form "<HH:MM:SS.mmm> <ms>
// <role> <id> [<name>] <text>" goes into *malformed instead.
std::vector<trace_entry> read_trace(const std::string &path, std::vector<std::string> *malformed = nullptr);
// One role's lines, in order.
std::vector<trace_entry> trace_of(const std::vector<trace_entry> &trace, const std::string &role);
// The lines of one trace point, in order.
std::vector<trace_entry> named(const std::vector<trace_entry> &trace, const std::string &name);
// The lines of the trace points whose names begin with `area` and a dot
// ("place" for "place.registry"), in order.
std::vector<trace_entry> of_area(const std::vector<trace_entry> &trace, const std::string &area);

// A line as a test expects it: its trace point's name and values that its
// text gives, in this order. The words around the values are the step's
// sentence, which a test leaves alone.
struct traced {
    std::string name;
    std::vector<std::string> values;
};
// Whether `text` gives each value whole (not as a piece of a longer path,
// word or number) and in this order.
::testing::AssertionResult gives(const std::string &text, const std::vector<std::string> &values);
// Whether the line is of the trace point `expected` names and gives its values.
::testing::AssertionResult is_line(const trace_entry &line, const traced &expected);
// Whether the lines are those expected, one for one.
::testing::AssertionResult are_lines(const std::vector<trace_entry> &lines, const std::vector<traced> &expected);
// The lines of one trace point that give the values.
std::vector<trace_entry> giving(const std::vector<trace_entry> &trace, const traced &expected);
// The lines in print, one a line, for a failure message.
std::string printed(const std::vector<trace_entry> &lines);
// The trace's line for each of the eight places of the search, in order;
// the first names the application directory.
std::vector<traced> search_place_lines(const std::string &app);
// "name=value" lines of a stand-in's record, less those that differ from
// one run to the next (process ids).
std::vector<std::string> lasting_lines(const log_entry &record);

#endif
