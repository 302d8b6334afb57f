// The real run.exe with a real Java VM: Debian's OpenJDK for Linux of
// run.exe's width behind the bridge's jvm.dll and javaw.exe (build\bridge), running the
// probe application that the build made of the application's description
// (build\probe\app): its main class, jars, folder and lock file are the
// described ones. What the tests read is what the application reports of
// itself, what the bridge traces of the VM's answers, and the processes of
// the run, followed by a job object.
#include <gtest/gtest.h>

#include "described_application.h"
#include "e2e.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using strings = std::vector<std::string>;

// The folder of the bridge's jvm.dll in its Java home: a 64-bit runtime
// has no client VM.
const char *const bridge_vm_folder = sizeof(void *) == 8 ? "server" : "client";
// The VM folder that run.exe tries before or after it.
const char *const other_vm_folder = sizeof(void *) == 8 ? "client" : "server";

std::string build_dir()
{
    std::string tests = tests_dir();
    return tests.substr(0, tests.find_last_of('\\'));
}

std::string to_utf8(const std::string &ansi)
{
    std::wstring wide = to_wide(ansi);
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), (int)wide.size(), &utf8[0], size, nullptr, nullptr);
    return utf8;
}

// The Windows name of a Unix path: Wine's drive Z: is the root.
std::string windows_path_of_unix(const std::string &unix_path)
{
    std::wstring wide;
    int size = MultiByteToWideChar(CP_UTF8, 0, unix_path.c_str(), -1, nullptr, 0);
    wide.resize(size > 0 ? size - 1 : 0);
    if (size > 1)
        MultiByteToWideChar(CP_UTF8, 0, unix_path.c_str(), -1, &wide[0], size);
    for (wchar_t &c : wide)
        if (c == L'/')
            c = L'\\';
    wide = L"Z:" + wide;
    int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], length, nullptr, nullptr);
    return ansi;
}

// The Windows name, in UTF-16, of a Unix path that Java reports in UTF-8.
std::wstring windows_path_of_unix_utf8(const std::string &unix_path)
{
    std::wstring path = L"Z:" + from_utf8(unix_path);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// True when both paths name one existing file or directory.
bool same_file(const std::wstring &a, const std::wstring &b)
{
    BY_HANDLE_FILE_INFORMATION info[2] = {};
    const std::wstring *paths[2] = { &a, &b };
    for (int i = 0; i < 2; i++) {
        HANDLE file = CreateFileW(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        BOOL read = GetFileInformationByHandle(file, &info[i]);
        CloseHandle(file);
        if (!read)
            return false;
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// ---- The described application ----

// The text of a resource message as the user reads it: %1 the product name.
std::string described_text(const char *text)
{
    std::string out;
    for (const char *c = text; *c != '\0'; c++) {
        if (c[0] == '%' && c[1] == '1') {
            out += PRODUCT_NAME;
            c++;
        } else if (c[0] == '%' && c[1] == '%') {
            out += '%';
            c++;
        } else {
            out += *c;
        }
    }
    return out;
}

// The jars in order, each with `slash` between its parts.
strings described_jars_with(char slash)
{
    strings jars = described_jars;
    for (std::string &jar : jars)
        std::replace(jar.begin(), jar.end(), '\\', slash);
    return jars;
}

// The jars joined by `separator`, each with `slash` between its parts.
std::string described_class_path(char separator, char slash)
{
    std::string class_path;
    for (const std::string &jar : described_jars_with(slash))
        class_path += (class_path.empty() ? "" : std::string(1, separator)) + jar;
    return class_path;
}

// The options in order as the runtime reads them, `app_dir` put in.
strings described_options_in(const std::string &app_dir)
{
    const std::string placeholder = "${app_dir}";
    strings options;
    for (std::string option : described_options) {
        size_t at = option.find(placeholder);
        if (at != std::string::npos)
            option.replace(at, placeholder.size(), app_dir);
        options.push_back(option);
    }
    return options;
}

// A -Dname=value option's property; empty names for any other option.
struct described_property {
    std::string name;
    std::string value;
};
described_property property_of(const std::string &option)
{
    size_t equals = option.find('=');
    if (option.compare(0, 2, "-D") != 0 || equals == std::string::npos)
        return {};
    return { option.substr(2, equals - 2), option.substr(equals + 1) };
}

// The options that name the folder: their properties' names.
strings folder_property_names()
{
    strings names;
    for (const std::string &option : described_options)
        if (option.find("${app_dir}") != std::string::npos)
            names.push_back(property_of(option).name);
    return names;
}

// The box is the described crash prompt with this caption: its text, and
// Yes and No with Yes the default.
void expect_described_crash_prompt(const box_seen &box, const std::string &caption)
{
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.text, described_text(CRASH_PROMPT_TEXT));
    EXPECT_EQ(box.buttons, (std::vector<int>{ IDYES, IDNO }));
    EXPECT_EQ(box.default_button, IDYES);
}

// One start of the application as it reported itself: its lines from
// "[start]" up to the next.
struct app_start {
    strings lines;
    std::string get(const std::string &key) const
    {
        for (const std::string &line : lines)
            if (line.compare(0, key.size() + 1, key + "=") == 0)
                return line.substr(key.size() + 1);
        return "<none>";
    }
    bool has(const std::string &line) const
    {
        for (const std::string &l : lines)
            if (l == line)
                return true;
        return false;
    }
    // The values of the lines "<key>0=" up to "<key>N-1=", N that of "<key>c=".
    strings numbered(const std::string &key) const
    {
        strings values;
        int count = std::atoi(get(key + "c").c_str());
        for (int i = 0; i < count; i++)
            values.push_back(get(key + std::to_string(i)));
        return values;
    }
    // The "class NAME=ORIGIN" lines in order: the names and the origins.
    strings classes() const { return class_fields(true); }
    strings class_origins() const { return class_fields(false); }

private:
    strings class_fields(bool names) const
    {
        strings fields;
        for (const std::string &line : lines) {
            size_t equals = line.find('=');
            if (line.compare(0, 6, "class ") == 0 && equals != std::string::npos)
                fields.push_back(names ? line.substr(6, equals - 6) : line.substr(equals + 1));
        }
        return fields;
    }
};

std::vector<app_start> starts_of(const std::string &report)
{
    std::vector<app_start> starts;
    for (const std::string &line : lines_of(report)) {
        if (line == "[start]")
            starts.emplace_back();
        else if (!starts.empty())
            starts.back().lines.push_back(line);
    }
    return starts;
}

const std::string class_path_as_java_sees_it = described_class_path(':', '/');

enum class vm_path { in_process, separate };

const char *name_of(vm_path path)
{
    return path == vm_path::in_process ? "in-process jvm.dll" : "separate javaw.exe";
}

// The bound of a whole run of run.exe with the real VM.
const DWORD run_timeout_ms = 120000;

// An application directory with a name outside ASCII, the probe's real
// jars and the described folder, and the bridge's runtime in its jre:
// jvm.dll or javaw.exe.
struct real_vm_app : e2e_app {
    std::string real_app = dir / "Z\xfcrich app";
    std::string real_run_exe = real_app + "\\run.exe";
    // The described application's lock file for this scene's APPDATA.
    std::string app_lock = app_data + "\\" + described_home_folder + "\\.lock";
    std::string report = dir / "report.txt";
    std::string trace = dir / "trace.txt";
    std::string marker_name = "marker-" + std::to_string(GetCurrentProcessId());

    // The application directory below the scratch folder: a name outside
    // ASCII that the code page writes, or with `folder` one of any
    // characters, which the helpers here then take in its short form.
    std::wstring wide_app = to_wide(real_app);
    std::wstring wide_run_exe = to_wide(real_run_exe);

    explicit real_vm_app(vm_path path, const wchar_t *folder = nullptr)
    {
        if (folder != nullptr) {
            wide_app = to_wide(dir.path) + L"\\" + folder;
            wide_run_exe = wide_app + L"\\run.exe";
            CreateDirectoryW(wide_app.c_str(), nullptr);
            real_app = short_form_of(wide_app);
            EXPECT_FALSE(real_app.empty()) << "no short form of the application directory";
            real_run_exe = real_app + "\\run.exe";
        }
        std::string probe = build_dir() + "\\probe\\app";
        make_dirs(real_app);
        copy_file(built_run_exe(), real_run_exe);
        for (const std::string &jar : described_jars) {
            size_t slash = jar.find_last_of('\\');
            if (slash != std::string::npos)
                make_dirs(real_app + "\\" + jar.substr(0, slash));
            copy_file(probe + "\\" + jar, real_app + "\\" + jar);
        }
        if (!described_folder.empty())
            make_dirs(real_app + "\\" + described_folder);
        write_file(real_app + "\\" + marker_name, "");
        put_runtime(real_app + "\\jre", path);
        set_env("LUMENTA_REPORT", report.c_str());
        set_env("JVM_BRIDGE_TRACE", trace.c_str());
        set_env("LUMENTA_CRASH", nullptr);
        set_env("LUMENTA_CRASH_ONCE", nullptr);
        set_env("JAVA_TOOL_OPTIONS", nullptr);
    }

    static void put_runtime(const std::string &home, vm_path path)
    {
        std::string bridge = build_dir() + "\\bridge\\jre\\bin";
        if (path == vm_path::in_process) {
            std::string vm = std::string("\\") + bridge_vm_folder + "\\jvm.dll";
            make_dirs(home + "\\bin\\" + bridge_vm_folder);
            copy_file(bridge + vm, home + "\\bin" + vm);
        } else {
            make_dirs(home + "\\bin");
            copy_file(bridge + "\\javaw.exe", home + "\\bin\\javaw.exe");
        }
    }

    // Starts run.exe with the argument text, its processes followed by `run`.
    bool start(process_follower &run, const std::string &arguments) { return start(run, to_wide(arguments)); }
    bool start(process_follower &run, const std::wstring &arguments)
    {
        return run.start_wide(wide_run_exe, L"\"" + wide_run_exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments),
                              to_wide(dir.path).c_str());
    }
    // Waits (bounded) for run.exe to end, which it does with 0 on every path.
    ::testing::AssertionResult wait_for_end(process_follower &run)
    {
        if (!run.wait_for_root(run_timeout_ms))
            return ::testing::AssertionFailure() << "run.exe did not end within " << run_timeout_ms << " ms";
        if (run.root_exit_code() != 0)
            return ::testing::AssertionFailure() << "run.exe ended with " << run.root_exit_code();
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult run_to_end(process_follower &run, const std::string &arguments)
    {
        return run_to_end(run, to_wide(arguments));
    }
    ::testing::AssertionResult run_to_end(process_follower &run, const std::wstring &arguments)
    {
        if (!start(run, arguments))
            return ::testing::AssertionFailure() << "run.exe did not start: error " << run.error;
        return wait_for_end(run);
    }

    std::vector<app_start> starts() const { return starts_of(report); }
    strings traced() const { return lines_of(trace); }

    // Waits (bounded) for a line of the report, taking the job's news meanwhile.
    bool wait_for_report_line(process_follower &run, const std::string &line, DWORD timeout_ms)
    {
        DWORD start = GetTickCount();
        for (;;) {
            for (const app_start &s : starts())
                if (s.has(line))
                    return true;
            if (GetTickCount() - start > timeout_ms)
                return false;
            run.take_news(20);
        }
    }

    // The process that ran the Java VM: the launcher child (in-process) or
    // the javaw.exe it started.
    follower_member *vm_host(process_follower &run, vm_path path)
    {
        std::vector<follower_member *> hosts = path == vm_path::in_process
                                                   ? run.members_named(real_app, "run.exe")
                                                   : run.members_named(real_app + "\\jre\\bin", "javaw.exe");
        if (path == vm_path::in_process) {
            // The supervisor is a run.exe of that directory too.
            std::vector<follower_member *> children;
            for (follower_member *m : hosts)
                if (m->id != run.root.dwProcessId)
                    children.push_back(m);
            hosts = children;
        }
        return hosts.size() == 1 ? hosts[0] : nullptr;
    }
};

// True while the Linux process runs the application: its /proc entry,
// seen through drive Z:, names the main class and is no zombie.
bool linux_app_process_running(const std::string &pid)
{
    std::string proc = "Z:\\proc\\" + pid;
    std::string command_line, status;
    if (!read_file(proc + "\\cmdline", &command_line) || !read_file(proc + "\\status", &status))
        return false;
    if (command_line.find(described_main_class) == std::string::npos)
        return false;
    return status.find("State:\tZ") == std::string::npos && status.find("State:\tX") == std::string::npos;
}

// The arguments as run.exe gets them, and as main must see them.
const std::string run_arguments = "\"two words\" q\\\"uote Z\xfcrich";
const strings java_arguments = { "two words", "q\"uote", "Z\xc3\xbcrich" };

TEST(RealVm, BothPathsGiveJavaTheClassPathPropertiesWorkingDirectoryAndArguments)
{
    for (vm_path path : { vm_path::in_process, vm_path::separate }) {
        SCOPED_TRACE(name_of(path));
        real_vm_app e(path);
        box_answerer answerer(e.real_run_exe, { IDNO });
        process_follower run;
        ASSERT_TRUE(e.run_to_end(run, run_arguments));

        std::vector<app_start> starts = e.starts();
        ASSERT_EQ(starts.size(), 1u) << "the application did not report once";
        const app_start &s = starts[0];
        // A real HotSpot VM of Linux, not a stand-in.
        EXPECT_NE(s.get("java.vm.name").find("OpenJDK"), std::string::npos) << s.get("java.vm.name");
        EXPECT_EQ(s.get("java.version").rfind("17.", 0), 0u) << s.get("java.version");
        EXPECT_EQ(s.get("os.name"), "Linux");
        EXPECT_EQ(s.get("java.class.path"), class_path_as_java_sees_it);
        // Each class was loaded from its own jar, the main class from the
        // first: the jars are on the class path, in that order.
        EXPECT_EQ(s.class_origins(), described_jars_with('/'));
        ASSERT_FALSE(s.classes().empty());
        EXPECT_EQ(s.classes()[0], described_main_class);
        // The VM took the described options first, in order, the folder's
        // non-ASCII name intact; the in-process bridge adds its own after them.
        strings options = described_options_in(to_utf8(e.real_app));
        strings taken = s.numbered("vm.arg");
        taken.resize(std::min(taken.size(), options.size()));
        EXPECT_EQ(taken, options);
        // Their properties as run.exe wrote them.
        for (const std::string &option : options) {
            described_property property = property_of(option);
            if (!property.name.empty())
                EXPECT_EQ(s.get(property.name), property.value) << property.name;
        }
        // user.dir is the application directory: it holds this test's marker.
        std::string user_dir = s.get("user.dir");
        EXPECT_TRUE(file_exists(windows_path_of_unix(user_dir) + "\\" + e.marker_name)) << user_dir;
        // The lock file lay in the described home folder of APPDATA.
        std::string lock = s.get("lock");
        EXPECT_EQ(lock.substr(lock.find_last_of('/') + 1), ".lock");
        EXPECT_TRUE(same_file(windows_path_of_unix_utf8(lock.substr(0, lock.find_last_of('/'))),
                              to_wide(e.app_data + "\\" + described_home_folder)))
            << lock;
        EXPECT_EQ(s.get("argc"), "3");
        strings arguments;
        for (size_t i = 0; i < 3; i++)
            arguments.push_back(s.get("arg" + std::to_string(i)));
        EXPECT_EQ(arguments, java_arguments);
        EXPECT_TRUE(s.has("end=orderly"));

        follower_member *host = e.vm_host(run, path);
        ASSERT_NE(host, nullptr) << "no single process ran the VM:\n" << run.describe();
        EXPECT_EQ(exit_code_of(*host), 0u);
        if (path == vm_path::in_process)
            EXPECT_EQ(e.traced(), (strings{ "JNI_CreateJavaVM result=0", "DestroyJavaVM result=0" }));
        else
            EXPECT_TRUE(e.traced().empty()) << "a jvm.dll ran";
        EXPECT_FALSE(file_exists(e.app_lock));
        EXPECT_TRUE(answerer.seen().empty()) << "a box came up";
    }
}

// The heap that the description's last -Xmx asks for, in bytes, as the VM
// takes the last one; 0 where it names none.
unsigned long long described_max_heap()
{
    unsigned long long heap = 0;
    for (const std::string &option : described_options) {
        if (option.rfind("-Xmx", 0) != 0)
            continue;
        char *unit = nullptr;
        heap = strtoull(option.c_str() + 4, &unit, 10);
        int shift = *unit == 'k' || *unit == 'K'   ? 10
                    : *unit == 'm' || *unit == 'M' ? 20
                    : *unit == 'g' || *unit == 'G' ? 30
                                                   : 0;
        heap <<= shift;
    }
    return heap;
}

// In-process the VM reserves the described heap inside the launcher child:
// for the 64-bit application one that no 32-bit process could reserve.
TEST(RealVm, InProcessTheVmReservesTheDescribedHeap)
{
    unsigned long long heap = described_max_heap();
    if (heap == 0)
        GTEST_SKIP() << "the description names no -Xmx";
    real_vm_app e(vm_path::in_process);
    box_answerer answerer(e.real_run_exe, { IDNO });
    process_follower run;
    ASSERT_TRUE(e.run_to_end(run, ""));

    std::vector<app_start> starts = e.starts();
    ASSERT_EQ(starts.size(), 1u) << "the application did not report once";
    unsigned long long reported = strtoull(starts[0].get("max.memory").c_str(), nullptr, 10);
    // The VM leaves one survivor space out of the figure: a thirtieth of the
    // heap at most, with any of its collectors.
    EXPECT_LE(reported, heap);
    EXPECT_GE(reported, heap - heap / 20) << "the VM took a heap of " << reported << " bytes";
    follower_member *host = e.vm_host(run, vm_path::in_process);
    ASSERT_NE(host, nullptr) << "no single launcher child ran the VM:\n" << run.describe();
    EXPECT_EQ(e.traced(), (strings{ "JNI_CreateJavaVM result=0", "DestroyJavaVM result=0" }));
    EXPECT_TRUE(answerer.seen().empty()) << "a box came up";
}

// Below a folder that the code page cannot write, with APPDATA in such a
// profile and arguments of any characters: Java sees its folders and its
// arguments as the user named them, and a crash still brings the prompt.
TEST(RealVm, BeyondTheCodePageJavaSeesItsFoldersAndArgumentsAndACrashAsks)
{
    for (vm_path path : { vm_path::in_process, vm_path::separate }) {
        SCOPED_TRACE(name_of(path));
        real_vm_app e(path, L"Программы");
        std::wstring profile = to_wide(e.dir.path) + L"\\Мария";
        CreateDirectoryW(profile.c_str(), nullptr);
        SetEnvironmentVariableW(L"APPDATA", profile.c_str());
        e.set_env("LUMENTA_CRASH", "exit:7");
        e.set_env("LUMENTA_CRASH_ONCE", (e.dir / "crashed-once").c_str());
        box_answerer answerer(e.wide_run_exe, { IDYES });
        process_follower run;
        ASSERT_TRUE(e.run_to_end(run, L"Жук 中文 \U0001F600 \"two words\""));

        std::vector<app_start> starts = e.starts();
        ASSERT_EQ(starts.size(), 2u) << "the crash and the start after Yes";
        for (const app_start &s : starts) {
            EXPECT_EQ(s.get("argc"), "4");
            strings arguments;
            for (size_t i = 0; i < 4; i++)
                arguments.push_back(s.get("arg" + std::to_string(i)));
            EXPECT_EQ(arguments, (strings{ "Жук", "中文", "\U0001F600", "two words" }));
            // The folder in the form the runtime reads, which names the
            // application's own; the working directory is the application's.
            for (const std::string &name : folder_property_names())
                EXPECT_EQ(long_form_utf8(s.get(name)), utf8_of(e.wide_app + L"\\" + to_wide(described_folder))) << name;
            // user.dir: the application directory by its real name, which
            // holds this test's marker.
            std::string user_dir = s.get("user.dir");
            std::wstring marker = windows_path_of_unix_utf8(user_dir) + L"\\" + to_wide(e.marker_name);
            EXPECT_NE(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << user_dir;
            EXPECT_EQ(user_dir.substr(user_dir.find_last_of('/') + 1), "Программы");
            EXPECT_EQ(s.get("java.class.path"), class_path_as_java_sees_it);
            // The lock file lay in the described home folder of that profile.
            std::string lock = s.get("lock");
            EXPECT_TRUE(same_file(windows_path_of_unix_utf8(lock.substr(0, lock.find_last_of('/'))),
                                  profile + L"\\" + to_wide(described_home_folder)))
                << lock;
        }
        EXPECT_TRUE(starts[0].has("end=exit 7"));
        EXPECT_TRUE(starts[1].has("end=orderly"));
        std::vector<box_seen> boxes = answerer.seen();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, utf8_of(e.wide_run_exe));
        EXPECT_EQ(boxes[0].text, described_text(CRASH_PROMPT_TEXT));
        EXPECT_EQ(GetFileAttributesW((profile + L"\\" + to_wide(described_home_folder) + L"\\.lock").c_str()),
                  INVALID_FILE_ATTRIBUTES)
            << "the lock file is deleted after the prompt";
    }
}

TEST(RealVm, SystemExitBringsThePromptOnlyWithTheLockFileKept)
{
    const struct {
        vm_path path;
        const char *crash;
        bool once; // crash only on the first start
        int answer;
        DWORD host_exit_code; // of the first start's VM process
        bool prompt;
        size_t starts;
    } cases[] = {
        { vm_path::in_process, "exit:7", true, IDYES, 7, true, 2 },
        { vm_path::separate, "exit:7", true, IDYES, 7, true, 2 },
        { vm_path::separate, "exit:7", false, IDNO, 7, true, 1 },
        { vm_path::in_process, "exit-unlocked:7", false, IDNO, 7, false, 1 },
        { vm_path::separate, "exit-unlocked:7", false, IDNO, 7, false, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(name_of(c.path)) + ", " + c.crash + (c.once ? ", once" : ""));
        real_vm_app e(c.path);
        e.set_env("LUMENTA_CRASH", c.crash);
        if (c.once)
            e.set_env("LUMENTA_CRASH_ONCE", (e.dir / "crashed-once").c_str());
        box_answerer answerer(e.real_run_exe, { c.answer });
        process_follower run;
        ASSERT_TRUE(e.run_to_end(run, "\"my file.txt\""));

        std::vector<app_start> starts = e.starts();
        ASSERT_EQ(starts.size(), c.starts);
        EXPECT_TRUE(starts[0].has(std::string("end=exit 7") + (c.prompt ? "" : " unlocked")));
        for (const app_start &s : starts)
            EXPECT_EQ(s.get("arg0"), "my file.txt");
        if (c.starts == 2)
            EXPECT_TRUE(starts[1].has("end=orderly"));

        // The exit code of System.exit is that of the process the VM ran in.
        std::vector<follower_member *> all = c.path == vm_path::in_process
                                                 ? run.members_named(e.real_app, "run.exe")
                                                 : run.members_named(e.real_app + "\\jre\\bin", "javaw.exe");
        std::vector<DWORD> codes;
        for (follower_member *m : all)
            if (m->id != run.root.dwProcessId)
                codes.push_back(exit_code_of(*m));
        ASSERT_EQ(codes.size(), c.starts) << "one VM process per start";
        EXPECT_EQ(codes[0], c.host_exit_code);
        if (c.starts == 2)
            EXPECT_EQ(codes[1], 0u);

        std::vector<box_seen> boxes = answerer.seen();
        ASSERT_EQ(boxes.size(), c.prompt ? 1u : 0u);
        if (c.prompt)
            expect_described_crash_prompt(boxes[0], e.real_run_exe);
        // Every answer deletes the lock; without a prompt it was gone already.
        EXPECT_FALSE(file_exists(e.app_lock));
    }
}

TEST(RealVm, AnExceptionOutOfMainEndsInProcessQuietlyAndSeparatelyWithExitCodeOne)
{
    for (vm_path path : { vm_path::in_process, vm_path::separate }) {
        SCOPED_TRACE(name_of(path));
        real_vm_app e(path);
        e.set_env("LUMENTA_CRASH", "throw");
        box_answerer answerer(e.real_run_exe, { IDNO });
        process_follower run;
        ASSERT_TRUE(e.run_to_end(run, ""));
        std::vector<app_start> starts = e.starts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_TRUE(starts[0].has("end=throw"));
        follower_member *host = e.vm_host(run, path);
        ASSERT_NE(host, nullptr);
        std::vector<box_seen> boxes = answerer.seen();
        if (path == vm_path::in_process) {
            // run.exe discards the exception and destroys the VM: the
            // launcher ends with 0, so the lock left behind asks nothing.
            EXPECT_EQ(e.traced(), (strings{ "JNI_CreateJavaVM result=0",
                                            "ExceptionClear exception=java.lang.IllegalStateException: crash requested",
                                            "DestroyJavaVM result=0" }));
            EXPECT_EQ(exit_code_of(*host), 0u);
            EXPECT_TRUE(boxes.empty()) << "a box came up";
            EXPECT_TRUE(file_exists(e.app_lock));
        } else {
            // java ends with 1 after an uncaught exception: with the lock kept, a crash.
            EXPECT_EQ(exit_code_of(*host), 1u);
            ASSERT_EQ(boxes.size(), 1u);
            expect_described_crash_prompt(boxes[0], e.real_run_exe);
            EXPECT_FALSE(file_exists(e.app_lock));
        }
    }
}

TEST(RealVm, ANonDaemonThreadThatOutlivesMainKeepsTheSupervisorWaiting)
{
    for (vm_path path : { vm_path::in_process, vm_path::separate }) {
        SCOPED_TRACE(name_of(path));
        real_vm_app e(path);
        std::string release = e.dir / "release";
        e.set_env("LUMENTA_CRASH", ("hold:" + release).c_str());
        box_answerer answerer(e.real_run_exe, { IDNO });
        process_follower run;
        ASSERT_TRUE(e.start(run, ""));
        // The application's thread says so once main is off the main thread's stack.
        ASSERT_TRUE(e.wait_for_report_line(run, "holder=main has returned", run_timeout_ms)) << "main did not return";
        EXPECT_TRUE(run.root_running()) << "the supervisor ended while a thread of the application ran";
        follower_member *host = e.vm_host(run, path);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(WaitForSingleObject(host->process, 0), (DWORD)WAIT_TIMEOUT) << "the VM's process ended";
        EXPECT_TRUE(file_exists(e.app_lock));

        write_file(release, "");
        ASSERT_TRUE(e.wait_for_end(run));
        EXPECT_EQ(exit_code_of(*host), 0u);
        std::vector<app_start> starts = e.starts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_TRUE(starts[0].has("main=returning"));
        EXPECT_TRUE(starts[0].has("end=holder"));
        if (path == vm_path::in_process)
            EXPECT_EQ(e.traced(), (strings{ "JNI_CreateJavaVM result=0", "DestroyJavaVM result=0" }));
        EXPECT_FALSE(file_exists(e.app_lock));
        EXPECT_TRUE(answerer.seen().empty()) << "a box came up";
    }
}

TEST(RealVm, EndingTheBridgesJavawEndsTheLinuxJavaBehindIt)
{
    real_vm_app e(vm_path::separate);
    e.set_env("LUMENTA_CRASH", ("hold:" + (e.dir / "never")).c_str());
    box_answerer answerer(e.real_run_exe, { IDNO });
    process_follower run;
    ASSERT_TRUE(e.start(run, ""));
    ASSERT_TRUE(e.wait_for_report_line(run, "holder=main has returned", run_timeout_ms))
        << "the application did not start";
    std::vector<app_start> starts = e.starts();
    ASSERT_EQ(starts.size(), 1u);
    std::string pid = starts[0].get("pid");
    ASSERT_TRUE(linux_app_process_running(pid)) << "no Linux process " << pid << " runs the application";
    follower_member *javaw = e.vm_host(run, vm_path::separate);
    ASSERT_NE(javaw, nullptr) << run.describe();

    ASSERT_TRUE(TerminateProcess(javaw->process, 9));
    ASSERT_TRUE(e.wait_for_end(run));
    EXPECT_EQ(exit_code_of(*javaw), 9u);
    // The lock was still there: the supervisor took it for a crash.
    EXPECT_EQ(answerer.seen().size(), 1u);
    DWORD start = GetTickCount();
    while (linux_app_process_running(pid) && GetTickCount() - start < run_timeout_ms)
        Sleep(10);
    EXPECT_FALSE(linux_app_process_running(pid)) << "the Linux java " << pid << " outlived javaw.exe";
}

// A jar of no entries: the zip file's end record alone.
const std::string empty_jar("PK\x05\x06" + std::string(18, '\0'));

REGISTRY_TEST(RealVm, ARuntimeWhoseJarsLackTheMainClassFallsThroughToJavawOnPath)
{
    real_vm_app e(vm_path::in_process);
    // The main class's jar without it: an empty jar in its place.
    write_file(e.real_app + "\\" + described_jars[0], empty_jar);
    // A second jvm.dll in the same home, and a javaw.exe stand-in on PATH last.
    std::string bin = e.real_app + "\\jre\\bin\\";
    make_dirs(bin + other_vm_folder);
    copy_file(bin + bridge_vm_folder + "\\jvm.dll", bin + other_vm_folder + "\\jvm.dll");
    std::string on_path = e.dir / "on path";
    std::string javaw = e.put_java(on_path, "javaw.exe");
    e.add_to_path(on_path);
    box_answerer answerer(e.real_run_exe, { IDOK });
    process_follower run;
    ASSERT_TRUE(e.run_to_end(run, "x"));

    // The first VM was made and found no main class; the second jvm.dll met
    // the same VM in the process, which refuses to be made twice.
    strings traced = e.traced();
    ASSERT_EQ(traced.size(), 4u) << ::testing::PrintToString(traced);
    EXPECT_EQ(traced[0], "JNI_CreateJavaVM result=0");
    std::string main_class_path = described_main_class;
    std::replace(main_class_path.begin(), main_class_path.end(), '.', '/');
    EXPECT_EQ(traced[1], "ExceptionClear exception=java.lang.NoClassDefFoundError: " + main_class_path);
    EXPECT_EQ(traced[2], "DestroyJavaVM result=0");
    EXPECT_EQ(traced[3].rfind("JNI_CreateJavaVM result=-", 0), 0u) << traced[3];
    EXPECT_TRUE(e.starts().empty()) << "main ran";

    // Then the same launcher child went on to javaw.exe on PATH.
    std::vector<log_entry> processes = e.records("process");
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(_stricmp(processes[0].get("exe").c_str(), javaw.c_str()), 0) << processes[0].get("exe");
    follower_member *launcher = e.vm_host(run, vm_path::in_process);
    ASSERT_NE(launcher, nullptr);
    EXPECT_EQ(processes[0].get("ppid"), std::to_string(launcher->id));
    EXPECT_TRUE(answerer.seen().empty()) << "a box came up";
}

// Where Java is found but the application does not start, the start trace
// holds the runtime's own words: in-process what it printed and the
// exception it left, as a separate process the last lines of its output.
REGISTRY_TEST(RealVm, TheTraceHoldsTheRuntimesOwnWordsWhereTheApplicationDoesNotStart)
{
    enum fault { main_jar_missing, other_jar_missing, bad_option, newer_class, exception_out_of_main };
    const struct {
        const char *label;
        fault what;
        // What the trace must hold, in-process and as a separate process:
        // a trace point's name and a piece of its text.
        std::pair<const char *, std::string> in_process, separate;
    } cases[] = {
        { "the main class's jar missing",
          main_jar_missing,
          { "jvm.exception", "java.lang.NoClassDefFoundError: " + main_class_path_name() },
          { "output.line", "Could not find or load main class " + std::string(described_main_class) } },
        { "another jar missing", other_jar_missing, { "classpath.jar-missing", "" }, { "classpath.jar-missing", "" } },
        { "an option the runtime refuses",
          bad_option,
          { "jvm.runtime-said", "Unrecognized VM option 'NoSuchOptionOfTheTest'" },
          { "output.line", "Unrecognized VM option 'NoSuchOptionOfTheTest'" } },
        { "a main class for a newer Java",
          newer_class,
          { "jvm.exception", "java.lang.UnsupportedClassVersionError" },
          { "output.line", "UnsupportedClassVersionError" } },
        { "an exception out of main",
          exception_out_of_main,
          { "jvm.exception", "java.lang.IllegalStateException: crash requested" },
          { "output.line", "java.lang.IllegalStateException: crash requested" } },
    };
    for (const auto &c : cases) {
        for (vm_path path : { vm_path::in_process, vm_path::separate }) {
            SCOPED_TRACE(std::string(c.label) + ", " + name_of(path));
            if (c.what == other_jar_missing && described_jars.size() < 2)
                continue;
            real_vm_app e(path);
            std::string start_trace = e.dir / "start-trace.txt";
            e.set_env(TRACE_VARIABLE, start_trace.c_str());
            std::string missing;
            switch (c.what) {
            case main_jar_missing:
            case other_jar_missing:
                missing = described_jars[c.what == main_jar_missing ? 0 : 1];
                remove_tree(e.real_app + "\\" + missing);
                break;
            case bad_option:
                // Read after the launcher's own options, as one of them would be.
                e.set_env("_JAVA_OPTIONS", "-XX:+NoSuchOptionOfTheTest");
                break;
            case newer_class:
                copy_file(build_dir() + "\\probe\\newer\\" + described_jars[0], e.real_app + "\\" + described_jars[0]);
                break;
            case exception_out_of_main:
                e.set_env("LUMENTA_CRASH", "throw");
                break;
            }
            // A crash with the lock file kept asks; No ends it. Where no
            // runtime starts, the Java-needed box has OK.
            box_answerer answerer(e.real_run_exe, { c.what == exception_out_of_main ? IDNO : IDOK });
            process_follower run;
            ASSERT_TRUE(e.start(run, ""));
            ASSERT_TRUE(run.wait_for_root(run_timeout_ms)) << "run.exe did not end";
            answerer.stop();
            std::vector<trace_entry> trace = read_trace(start_trace);
            const auto &wanted = path == vm_path::in_process ? c.in_process : c.separate;
            std::string piece = c.what == other_jar_missing ? missing : wanted.second;
            bool found = false;
            for (const trace_entry &line : named(trace, wanted.first))
                found = found || line.text.find(piece) != std::string::npos;
            EXPECT_TRUE(found) << wanted.first << " with \"" << piece << "\" not in the trace:\n" << printed(trace);
        }
    }
}

} // namespace
