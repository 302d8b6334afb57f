// The scene of a run of the real run.exe.
#include "e2e.h"

e2e_app::e2e_app()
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
