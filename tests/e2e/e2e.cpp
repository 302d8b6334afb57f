// The scene of a run of the real run.exe.
#include "e2e.h"

#include <cstdio>

// The path members are initialised from `dir` in the order the header declares them, so `dir` has
// to stay ahead of them there. The body then creates the directories and sets the variables before
// a test can start run.exe.
e2e_app::e2e_app(const std::string &label) : dir(label)
{
    lay_out_application(app);
    make_dirs(app_data);
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    // The system directory goes first, then the Windows directory, as in
    // "C:\Windows\system32;C:\Windows". No Java directory is added, so a test that wants one found
    // on PATH adds it with add_to_path().
    system_path = std::string(system) + ";" + windows;
    set_env("APPDATA", app_data.c_str());
    set_env("STANDIN_LOG", log.c_str());
    set_env("PATH", system_path.c_str());
    for (const char *name : { "JAVA_HOME", "JRE_HOME", "JDK_HOME" })
        set_env(name, nullptr);
    // A case whose search reaches the registry is declared as holding the
    // registry lock: whatever an earlier case may have left there is not
    // this scene's (and a declared case not given the lock fails here).
    // Without the lock, the registry is another case's.
    if (registry_lock_held())
        clear_java_registration();
}

// The processes are ended before the variables are restored. `dir` and the other members are
// destroyed after this body, so the scratch folder's object outlives the processes that work below
// it.
e2e_app::~e2e_app()
{
    end_started_processes();
    kill_processes_below(dir.path);
    environment.restore();
}

void e2e_app::set_env(const char *name, const char *value)
{
    environment.set(name, value);
}

void e2e_app::trace_to(const std::string &path)
{
    // A null value unsets the variable, where an empty string would ask to set it to nothing.
    set_env(TRACE_VARIABLE, path.empty() ? nullptr : path.c_str());
}

void e2e_app::add_to_path(const std::string &directory)
{
    // The PATH in force is read back each time, so directories from repeated calls are searched in
    // call order, behind the system's own.
    std::string path = get_env("PATH") + ";" + directory;
    set_env("PATH", path.c_str());
}

std::string e2e_app::put_java(const std::string &directory, const char *file_name, const std::string &settings)
{
    make_dirs(directory);
    std::string path = join_path(directory, file_name);
    std::string source = std::string(file_name).find("javaw") != std::string::npos ? "javaw.exe" : "java.exe";
    copy_file(double_path(source.c_str()), path);
    // The settings file keeps the whole file name, as in "javaw.exe.cfg". With empty settings
    // nothing is written, and a .cfg already there stays.
    if (!settings.empty())
        write_file(path + ".cfg", settings);
    return path;
}

process_result e2e_app::run(const std::string &arguments, DWORD timeout_ms)
{
    // The working directory is the scratch folder, one level above `app`, so run.exe can't find
    // the application's files merely by being started beside them.
    return run_program(run_exe, quoted_command_line(run_exe, arguments), timeout_ms, dir.path.c_str());
}

bool e2e_app::start(const std::string &arguments, PROCESS_INFORMATION *info)
{
    return start_program(run_exe, quoted_command_line(run_exe, arguments), info, 0, dir.path.c_str());
}

// A trace point's name: lower-case words and digits joined by dots and
// dashes, with at least one dot.
static bool is_trace_point_name(const std::string &name)
{
    // "place.app-dir" and "a.7" pass. ".a", "a.", "a..b" and "7.a" fail, and so does an empty
    // name, because no dot was seen.
    bool dot = false;
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        bool separator = c == '.' || c == '-';
        if (separator) {
            // The test for i == 0 comes first because the later ones read name[i - 1].
            if (i == 0 || i + 1 == name.size() || name[i - 1] == '.' || name[i - 1] == '-')
                return false;
            dot = dot || c == '.';
        } else if (!((c >= 'a' && c <= 'z') || (i > 0 && c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return dot;
}

std::vector<trace_entry> read_trace(const std::string &path, std::vector<std::string> *malformed)
{
    // A file that cannot be read gives the same empty result as an empty one, and *malformed is
    // added to without being cleared.
    std::vector<trace_entry> entries;
    std::string content;
    if (!read_file(path, &content))
        return entries;
    size_t begin = 0;
    while (begin < content.size()) {
        size_t end = content.find('\n', begin);
        std::string line = content.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        begin = end == std::string::npos ? content.size() : end + 1;
        // A line counts as whole only if it ends in CR LF. A last line cut off before its line
        // feed is therefore reported as malformed, even if the rest of it parses.
        bool whole = end != std::string::npos && !line.empty() && line.back() == '\r';
        if (whole)
            line.pop_back();
        trace_entry entry;
        char role[16] = "";
        // %n stores how many characters were read and is not counted in sscanf's result, hence 7
        // for eight arguments. The blank before it skips the space, so `consumed` is the index of
        // the bracket. In "12:34:56.789 15 launcher 4321 [place.registry] text" it is 30, name_end
        // becomes 45, the name is the 14 characters from 31 and the text starts at 47.
        int consumed = 0;
        size_t name_end = std::string::npos;
        // The order matters: line[2] and line[consumed] are read only after sscanf has matched all
        // seven fields and `consumed` is known to lie inside the line. The colon at index 2
        // rejects a one-digit hour, which %2u would accept. %15s leaves room in `role` for the
        // closing null.
        if (whole &&
            sscanf(line.c_str(), "%2u:%2u:%2u.%3u %lu %15s %lu %n", &entry.hours, &entry.minutes, &entry.seconds,
                   &entry.clock_milliseconds, &entry.milliseconds, role, &entry.process_id, &consumed) == 7 &&
            entry.hours < 24 && entry.minutes < 60 && entry.seconds < 60 && line[2] == ':' && consumed > 0 &&
            (std::string(role) == "supervisor" || std::string(role) == "launcher") && (size_t)consumed < line.size() &&
            line.find('\r') == std::string::npos && line[(size_t)consumed] == '[')
            name_end = line.find("] ", (size_t)consumed);
        if (name_end != std::string::npos &&
            is_trace_point_name(line.substr((size_t)consumed + 1, name_end - (size_t)consumed - 1))) {
            entry.role = role;
            entry.name = line.substr((size_t)consumed + 1, name_end - (size_t)consumed - 1);
            entry.text = line.substr(name_end + 2);
            entries.push_back(entry);
        } else if (malformed != nullptr) {
            malformed->push_back(line);
        }
    }
    return entries;
}

std::vector<box_seen> run_answering(e2e_app &scene, const std::string &arguments, std::vector<int> answers)
{
    // The answerer must exist before the run, since run() blocks until run.exe ends and a box
    // would otherwise wait unanswered until the timeout.
    box_answerer answerer(scene.run_exe, answers);
    process_result run = scene.run(arguments);
    EXPECT_TRUE(run.ended) << "run.exe did not end";
    EXPECT_EQ(run.exit_code, 0u);
    return answerer.seen();
}

std::vector<traced> search_place_lines(const std::string &app)
{
    return { { "place.app-dir", { app } },
             { "place.variable", { "2", "JAVA_HOME" } },
             { "place.variable", { "3", "JRE_HOME" } },
             { "place.variable", { "4", "JDK_HOME" } },
             { "place.registry", { "5", "current user's", "one key for 32-bit and 64-bit programs" } },
             { "place.registry",
               { "6", "machine's",
                 sizeof(void *) == 8 ? "the registry's 64-bit view" : "the registry's 32-bit view" } },
             { "place.search-path", { "7", "javaw.exe" } },
             { "place.search-path", { "8", "java.exe" } } };
}

std::vector<trace_entry> trace_of(const std::vector<trace_entry> &trace, const std::string &role)
{
    std::vector<trace_entry> lines;
    for (const trace_entry &entry : trace)
        if (entry.role == role)
            lines.push_back(entry);
    return lines;
}

std::vector<trace_entry> named(const std::vector<trace_entry> &trace, const std::string &name)
{
    std::vector<trace_entry> lines;
    for (const trace_entry &entry : trace)
        if (entry.name == name)
            lines.push_back(entry);
    return lines;
}

std::vector<trace_entry> of_area(const std::vector<trace_entry> &trace, const std::string &area)
{
    std::vector<trace_entry> lines;
    // The comparison takes in the dot: for "place" it covers six characters, so "places.x" is left
    // out.
    for (const trace_entry &entry : trace)
        if (entry.name.compare(0, area.size() + 1, area + ".") == 0)
            lines.push_back(entry);
    return lines;
}

// A character that goes on with the path, word or number before it.
static bool goes_on(char c)
{
    // The cast is needed where char is signed, as bytes from 0x80 up would then be negative. A
    // full stop counts too, so the value "8" is not whole in "8.".
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (unsigned char)c >= 0x80 ||
           c == '\\' || c == '/' || c == '.' || c == '_' || c == '-' || c == '~';
}

// Whether the `size` characters at `at` stand whole in the text: neither
// end runs on into a character that would go on with them.
static bool whole_at(const std::string &text, size_t at, size_t size)
{
    // An empty value is refused here, which also keeps text[after - 1] within the value.
    if (size == 0)
        return false;
    // An end is checked only if the value's own character there could run on. "5" is refused in
    // "15" and "java.exe" in "bin\java.exe", but a value that begins with a quote may follow a
    // letter directly.
    if (goes_on(text[at]) && at > 0 && goes_on(text[at - 1]))
        return false;
    size_t after = at + size;
    return !(goes_on(text[after - 1]) && after < text.size() && goes_on(text[after]));
}

::testing::AssertionResult gives(const std::string &text, const std::vector<std::string> &values)
{
    size_t from = 0;
    for (const std::string &value : values) {
        // The earliest whole occurrence is taken, leaving the most text for later values. For "1"
        // in "10 of 1" the match at 0 is refused, the one at 6 is taken and the next search starts
        // at 7. A value listed twice must therefore occur twice.
        size_t at = text.find(value, from);
        while (at != std::string::npos && !whole_at(text, at, value.size()))
            at = text.find(value, at + 1);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << text << "\" does not give \"" << value << "\""
                                                 << (from > 0 ? " after the values before it" : "");
        from = at + value.size();
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult is_line(const trace_entry &line, const traced &expected)
{
    if (line.name != expected.name)
        return ::testing::AssertionFailure()
               << "the line [" << line.name << "] " << line.text << " is not one of " << expected.name;
    ::testing::AssertionResult values = gives(line.text, expected.values);
    if (!values)
        return ::testing::AssertionFailure() << "[" << line.name << "]: " << values.message();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult are_lines(const std::vector<trace_entry> &lines, const std::vector<traced> &expected)
{
    std::string wanted;
    for (const traced &line : expected) {
        wanted += "\n  " + line.name;
        for (const std::string &value : line.values)
            wanted += " \"" + value + "\"";
    }
    // The sizes are compared first because the loop below indexes both lists with the same i.
    if (lines.size() != expected.size())
        return ::testing::AssertionFailure()
               << lines.size() << " lines where " << expected.size() << " were expected:\n"
               << printed(lines) << "expected:" << wanted;
    for (size_t i = 0; i < lines.size(); i++) {
        ::testing::AssertionResult line = is_line(lines[i], expected[i]);
        if (!line)
            return ::testing::AssertionFailure() << "line " << i + 1 << ": " << line.message() << "\nthe lines:\n"
                                                 << printed(lines) << "expected:" << wanted;
    }
    return ::testing::AssertionSuccess();
}

std::vector<trace_entry> giving(const std::vector<trace_entry> &trace, const traced &expected)
{
    std::vector<trace_entry> lines;
    // A line that does not match is simply skipped and its failure message dropped. With no
    // expected values this selects the same lines as named().
    for (const trace_entry &entry : trace)
        if (is_line(entry, expected))
            lines.push_back(entry);
    return lines;
}

std::string printed(const std::vector<trace_entry> &lines)
{
    std::string text;
    for (const trace_entry &line : lines)
        text += "  " + line.role + " [" + line.name + "] " + line.text + "\n";
    return text;
}

std::vector<std::string> lasting_lines(const log_entry &record)
{
    // Order and duplicates are kept, so two records compare equal only if they hold the same lines
    // in the same sequence.
    std::vector<std::string> lines;
    for (const auto &line : record.lines)
        if (line.first != "pid" && line.first != "ppid")
            lines.push_back(line.first + "=" + line.second);
    return lines;
}
