// The scene of a run of the real run.exe.
#include "e2e.h"

#include <cstdio>

e2e_app::e2e_app(const std::string &label) : dir(label)
{
    lay_out_application(app);
    make_dirs(app_data);
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    system_path = std::string(system) + ";" + windows;
    set_env("APPDATA", app_data.c_str());
    set_env("STANDIN_LOG", log.c_str());
    set_env("PATH", system_path.c_str());
    for (const char *name : { "JAVA_HOME", "JRE_HOME", "JDK_HOME" })
        set_env(name, nullptr);
    // A case whose search reaches the registry holds the registry lock:
    // whatever an earlier case may have left there is not this scene's.
    // Without the lock, the registry is another case's.
    if (registry_lock_held())
        clear_java_registration();
}

e2e_app::~e2e_app()
{
    end_started_processes();
    kill_processes_below(dir.path);
}

void e2e_app::set_env(const char *name, const char *value)
{
    environment.push_back(std::unique_ptr<scoped_env>(new scoped_env(name, value)));
}

void e2e_app::trace_to(const std::string &path)
{
    set_env(TRACE_VARIABLE, path.empty() ? nullptr : path.c_str());
}

void e2e_app::add_to_path(const std::string &directory)
{
    std::string path = get_env("PATH") + ";" + directory;
    set_env("PATH", path.c_str());
}

std::string e2e_app::put_java(const std::string &directory, const char *file_name, const std::string &settings)
{
    make_dirs(directory);
    std::string path = join_path(directory, file_name);
    std::string source = std::string(file_name).find("javaw") != std::string::npos ? "javaw.exe" : "java.exe";
    copy_file(double_path(source.c_str()), path);
    if (!settings.empty())
        write_file(path + ".cfg", settings);
    return path;
}

process_result e2e_app::run(const std::string &arguments, DWORD timeout_ms)
{
    return run_program(run_exe, quoted_command_line(run_exe, arguments), timeout_ms, dir.path.c_str());
}

bool e2e_app::start(const std::string &arguments, PROCESS_INFORMATION *info)
{
    return start_program(run_exe, quoted_command_line(run_exe, arguments), info, 0, dir.path.c_str());
}

std::vector<trace_entry> read_trace(const std::string &path, std::vector<std::string> *malformed)
{
    std::vector<trace_entry> entries;
    std::string content;
    if (!read_file(path, &content))
        return entries;
    size_t begin = 0;
    while (begin < content.size()) {
        size_t end = content.find('\n', begin);
        std::string line = content.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        begin = end == std::string::npos ? content.size() : end + 1;
        bool whole = end != std::string::npos && !line.empty() && line.back() == '\r';
        if (whole)
            line.pop_back();
        trace_entry entry;
        char role[16] = "";
        int consumed = 0;
        if (whole &&
            sscanf(line.c_str(), "%lu %15s %lu %n", &entry.milliseconds, role, &entry.process_id, &consumed) == 3 &&
            consumed > 0 && (std::string(role) == "supervisor" || std::string(role) == "launcher") &&
            (size_t)consumed < line.size() && line.find('\r') == std::string::npos) {
            entry.role = role;
            entry.text = line.substr((size_t)consumed);
            entries.push_back(entry);
        } else if (malformed != nullptr) {
            malformed->push_back(line);
        }
    }
    return entries;
}

std::vector<box_seen> run_answering(e2e_app &scene, const std::string &arguments, std::vector<int> answers)
{
    box_answerer answerer(scene.run_exe, answers);
    process_result run = scene.run(arguments);
    EXPECT_TRUE(run.ended) << "run.exe did not end";
    EXPECT_EQ(run.exit_code, 0u);
    return answerer.seen();
}

std::vector<std::string> search_place_lines(const std::string &app)
{
    return { "place 1, the application directory: " + app,
             "place 2, JAVA_HOME",
             "place 3, JRE_HOME",
             "place 4, JDK_HOME",
             "place 5, the current user's registration",
             "place 6, the machine's registration",
             "place 7, javaw.exe on the search path",
             "place 8, java.exe on the search path" };
}

std::vector<std::string> trace_texts(const std::vector<trace_entry> &trace, const std::string &role)
{
    std::vector<std::string> texts;
    for (const trace_entry &entry : trace)
        if (entry.role == role)
            texts.push_back(entry.text);
    return texts;
}

std::vector<std::string> starting_with(const std::vector<std::string> &texts, const std::string &start)
{
    std::vector<std::string> found;
    for (const std::string &text : texts)
        if (text.compare(0, start.size(), start) == 0)
            found.push_back(text);
    return found;
}

std::vector<std::string> lasting_lines(const log_entry &record)
{
    std::vector<std::string> lines;
    for (const auto &line : record.lines)
        if (line.first != "pid" && line.first != "ppid")
            lines.push_back(line.first + "=" + line.second);
    return lines;
}
