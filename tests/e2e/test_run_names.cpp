// run.exe where the names hold characters beyond the system's code page:
// the application directory, APPDATA, the Java variables, a PATH entry and
// the trace all lie below one folder, and the arguments hold Cyrillic, CJK
// and characters past the Basic Multilingual Plane. Each case runs below a
// plain folder and below folders that the Western code page cannot write
// (Cyrillic, CJK) or can (Latin letters with accents), and what the user
// and the runtime see must be the same.
#include "e2e.h"

#include <algorithm>

#include "java/java.h"

namespace {

// A variable of this process in UTF-16 for the life of the object (null
// value: unset); children inherit it.
struct scoped_env_wide {
    scoped_env_wide(const wchar_t *variable, const wchar_t *value) : name(variable)
    {
        wchar_t old[32768];
        DWORD length = GetEnvironmentVariableW(variable, old, 32768);
        had_value = length != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        old_value.assign(old, length < 32768 ? length : 0);
        SetEnvironmentVariableW(variable, value);
    }
    ~scoped_env_wide() { SetEnvironmentVariableW(name.c_str(), had_value ? old_value.c_str() : nullptr); }
    scoped_env_wide(const scoped_env_wide &) = delete;
    scoped_env_wide &operator=(const scoped_env_wide &) = delete;
    std::wstring name;
    bool had_value = false;
    std::wstring old_value;
};

// The plain folder name first: the others are set against it.
const wchar_t plain_name[] = L"plain";
const wchar_t *const other_names[] = { L"Программы", L"程序", L"Größe" };

std::wstring operator/(const std::wstring &directory, const wchar_t *name)
{
    return directory + L"\\" + name;
}

void make_dir_wide(const std::wstring &path)
{
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) << utf8_of(path);
}

// The scene below <scratch>\<name>: the application directory with run.exe,
// APPDATA, a runtime home, a folder on PATH. The stand-ins' log lies in the
// scratch folder, and their settings come from the environment.
struct named_scene {
    explicit named_scene(const std::wstring &folder_name) : name(folder_name)
    {
        root = to_wide(dir.path) / name.c_str();
        for (const std::wstring &folder : { root, app(), app_data(), home(), tools(), tools() / L"bin" })
            make_dir_wide(folder);
        // Every helper of the tests that takes an ANSI path takes the short form.
        lay_out_application(short_form(app()));
        wchar_t windows[MAX_PATH];
        GetWindowsDirectoryW(windows, MAX_PATH);
        wchar_t system[MAX_PATH];
        GetSystemDirectoryW(system, MAX_PATH);
        path = std::wstring(system) + L";" + windows + L";" + (tools() / L"bin");
        set_env(L"PATH", path.c_str());
        set_env(L"APPDATA", app_data().c_str());
        set_env(L"STANDIN_LOG", to_wide(log).c_str());
        for (const wchar_t *variable : { L"JAVA_HOME", L"JRE_HOME", L"JDK_HOME", L"" TRACE_VARIABLE })
            set_env(variable, nullptr);
    }
    ~named_scene()
    {
        end_started_processes();
        environment.restore();
    }

    std::wstring app() const { return root / L"app"; }
    std::wstring run_exe() const { return app() / L"run.exe"; }
    std::wstring app_data() const { return root / L"appdata"; }
    std::wstring home() const { return root / L"jdk"; }
    std::wstring tools() const { return root / L"tools"; }
    std::wstring lock() const { return app_data() / L"" PRODUCT_HOME_FOLDER / L".lock"; }
    std::string short_form(const std::wstring &existing) const
    {
        std::string form = short_form_of(existing);
        EXPECT_FALSE(form.empty()) << "no short form of " << utf8_of(existing);
        return form;
    }
    // The ANSI form of a path below the root as the product makes it: the
    // scratch folder as it is, the root's short name, the rest as it is.
    std::string ansi_form(const std::wstring &below_root) const
    {
        std::string root_short = short_form(root);
        return dir.path + root_short.substr(root_short.find_last_of('\\')) +
               std::string(below_root.begin(), below_root.end());
    }
    void set_env(const wchar_t *variable, const wchar_t *value) { environment.set(variable, value); }
    // A text with this scene's folder as "<root>", so that two scenes compare.
    std::string relative(std::string text) const
    {
        const std::string root_text = utf8_of(root);
        for (size_t at; (at = text.find(root_text)) != std::string::npos;)
            text.replace(at, root_text.size(), "<root>");
        return text;
    }

    scratch_dir dir{ "names" };
    std::unique_ptr<scoped_java_registry> registry;
    std::wstring name;
    std::wstring root;
    std::wstring path;
    std::string log = dir / "log.txt";
    scoped_variables<scoped_env_wide> environment;
};

// Each entry of a PATH in its long form: the launcher appends the short
// form of a runtime's bin, which names the same folder.
std::string long_entries(const std::string &path_utf8)
{
    std::string out;
    std::wstring path = from_utf8(path_utf8);
    size_t begin = 0;
    for (;;) {
        size_t end = path.find(L';', begin);
        std::wstring entry = path.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
        wchar_t long_entry[MAX_PATH * 4];
        DWORD length = GetLongPathNameW(entry.c_str(), long_entry, MAX_PATH * 4);
        out += (out.empty() && begin == 0 ? "" : ";") +
               utf8_of(length != 0 && length < MAX_PATH * 4 ? std::wstring(long_entry, length) : entry);
        if (end == std::wstring::npos)
            return out;
        begin = end + 1;
    }
}

// A path given in UTF-8, in its long form: whichever form the platform
// gives, short or long, names the same folder.
std::string long_utf8(const std::string &path)
{
    std::wstring wide = from_utf8(path);
    wchar_t long_path[MAX_PATH * 4];
    DWORD length = GetLongPathNameW(wide.c_str(), long_path, MAX_PATH * 4);
    return length != 0 && length < MAX_PATH * 4 ? utf8_of(std::wstring(long_path, length)) : path;
}

// The start of the option that names the application's folder; empty
// where none does.
std::string folder_option()
{
    return folder_property().empty() ? std::string() : "-D" + folder_property() + "=";
}

// The value of a "-Dname=" option of a UTF-8 text, in its long form.
std::string option_value(const std::string &text, const std::string &option)
{
    if (option.empty())
        return "(no option names a folder)";
    size_t at = text.find(option);
    if (at == std::string::npos)
        return "(missing)";
    size_t end = text.find_first_of("\" ", at);
    size_t from = at + option.size();
    return long_utf8(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
}

// One case: where the runtime lies, what it does, the arguments, and the
// answers to the crash prompt.
struct named_case {
    const char *label;
    const char *runtime;            // "application jre, separate", "application jre, in-process", or a variable
    const char *settings;           // NAME=VALUE;... for the stand-ins, through the environment
    const wchar_t *arguments;       // as the user gives them on the command line
    std::vector<int> answers;       // to the crash prompts, in turn
    size_t starts;                  // runtime starts the run makes
    std::string starts_with;        // the first start's line, below the plain folder
    const char *argument_list = ""; // what the runtime's main receives, "[one][two]"
};

// What the user and the runtime saw, with the scene's folder as "<root>",
// one line an item, in order.
std::vector<std::string> run_and_see(named_scene &scene, const named_case &c)
{
    std::vector<std::string> seen;
    if (std::string(c.runtime) == "application jre, separate") {
        lay_out_runtime(scene.short_form(scene.app()) + "\\jre", true);
    } else if (std::string(c.runtime) == "application jre, in-process") {
        lay_out_runtime(scene.short_form(scene.app()) + "\\jre", false, "client");
    } else if (std::string(c.runtime) == "none") {
        // The whole search, the registry's places included, finds nothing.
        clear_java_registration();
    } else if (std::string(c.runtime).rfind("registered", 0) == 0) {
        // The current user's registration: RuntimeLib in-process, or only
        // JavaHome with its programs.
        // The registered library lies outside the home, where nothing but
        // RuntimeLib leads.
        bool with_library = std::string(c.runtime) == "registered RuntimeLib and JavaHome";
        lay_out_runtime(scene.short_form(scene.home()), !with_library);
        std::wstring library = scene.root / L"registered";
        make_dir_wide(library);
        library = library / L"jvm.dll";
        copy_file(double_path("jvm.dll"), scene.short_form(library.substr(0, library.size() - 8)) + "\\jvm.dll");
        clear_java_registration();
        scene.registry.reset(new scoped_java_registry(HKEY_CURRENT_USER));
        scene.registry->set_string("", "CurrentVersion", "1.8");
        scene.registry->create_subkey("1.8");
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(java_registry_path) + "\\1.8").c_str(), 0,
                                KEY_SET_VALUE, &key),
                  ERROR_SUCCESS);
        std::vector<std::pair<const wchar_t *, std::wstring>> values = { { L"JavaHome", scene.home() } };
        if (with_library)
            values.push_back({ L"RuntimeLib", library });
        for (const auto &value : values)
            RegSetValueExW(key, value.first, 0, REG_SZ, (const BYTE *)value.second.c_str(),
                           (DWORD)((value.second.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    } else {
        // "<variable>, in-process" or "<variable>, separate".
        std::string runtime = c.runtime;
        bool in_process = runtime.find("in-process") != std::string::npos;
        lay_out_runtime(scene.short_form(scene.home()), !in_process, in_process ? "client" : nullptr);
        scene.set_env(to_wide(runtime.substr(0, runtime.find(','))).c_str(), scene.home().c_str());
    }
    std::string settings = c.settings;
    for (size_t begin = 0; begin < settings.size();) {
        size_t end = settings.find(';', begin);
        std::string item = settings.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        size_t equals = item.find('=');
        std::string value = item.substr(equals + 1);
        if (value == "<marker>")
            value = scene.dir / "crashed-once";
        scene.set_env(to_wide(item.substr(0, equals)).c_str(), to_wide(value).c_str());
        begin = end == std::string::npos ? settings.size() : end + 1;
    }

    box_answerer answerer(scene.run_exe(), c.answers);
    process_follower follower;
    std::wstring command_line = L"\"" + scene.run_exe() + L"\"" + (c.arguments[0] != 0 ? L" " : L"") + c.arguments;
    EXPECT_TRUE(follower.start_wide(scene.run_exe(), command_line, to_wide(scene.dir.path).c_str())) << follower.error;
    bool ended = follower.wait_for_root(120000);
    EXPECT_TRUE(ended) << "run.exe did not end";
    answerer.stop();
    EXPECT_TRUE(started_processes_end());
    seen.push_back("exit code " + std::to_string(ended ? follower.root_exit_code() : 99));

    // One launcher child for each launch, and no other run.exe.
    size_t run_exes = 0;
    for (follower_member &member : follower.members)
        if (member.process != nullptr && long_utf8(utf8_of(image_of_wide(member.process))) == utf8_of(scene.run_exe()))
            run_exes++;
    seen.push_back("run.exe processes " + std::to_string(run_exes));

    for (const box_seen &box : answerer.seen())
        seen.push_back(
            scene.relative("box " + box.caption + ": " + box.text + ", pressed " + std::to_string(box.pressed)));
    for (const log_entry &record : read_log(scene.log)) {
        if (record.kind == "process") {
            // The application's arguments follow the main class.
            std::string arguments;
            bool after_class = false;
            for (int i = 1; record.has("arg" + std::to_string(i) + "_utf8"); i++) {
                std::string argument = record.get("arg" + std::to_string(i) + "_utf8");
                if (after_class)
                    arguments += "[" + argument + "]";
                after_class = after_class || argument == MAIN_CLASS_NAME;
            }
            std::string command_line_seen = record.get("command_line_utf8");
            seen.push_back(scene.relative("process " + long_utf8(record.get("exe_utf8"))));
            seen.push_back(scene.relative("  working directory " + long_utf8(record.get("cwd_utf8"))));
            seen.push_back(scene.relative("  folder " + option_value(command_line_seen, folder_option())));
            seen.push_back(scene.relative("  PATH " + long_entries(record.get("path_utf8"))));
            seen.push_back(scene.relative("  arguments " + arguments));
        } else if (record.kind == "jvm") {
            // The runtime reads its options in the code page.
            std::string options;
            for (int i = 0; record.has("option" + std::to_string(i)); i++)
                options += utf8_of(to_wide(record.get("option" + std::to_string(i)))) + " ";
            std::string arguments;
            for (const std::string &argument : main_arguments_of(record))
                arguments += "[" + argument + "]";
            seen.push_back(scene.relative("jvm " + long_utf8(record.get("dll_utf8"))));
            seen.push_back(scene.relative("  working directory " + long_utf8(record.get("cwd_utf8"))));
            seen.push_back(scene.relative("  folder " + option_value(options, folder_option())));
            seen.push_back(scene.relative("  PATH " + long_entries(record.get("path_utf8"))));
            seen.push_back(scene.relative("  main's arguments " + arguments));
        }
    }
    seen.push_back(std::string("lock file ") +
                   (GetFileAttributesW(scene.lock().c_str()) != INVALID_FILE_ATTRIBUTES ? "left" : "gone"));
    return seen;
}

// The first begins with an ideographic space, which the code page writes as
// a look-alike blank.
const wchar_t beyond_arguments[] = L"\u3000Жук 中文 \U0001F600 \"two words\" plain";
const char *const beyond_argument_list = "[\u3000Жук][中文][\U0001F600][two words][plain]";

class names_beyond_the_code_page : public ::testing::TestWithParam<named_case> {};

// Runs the case below the plain folder, checks that run itself, and then
// sets the runs below the other folders against it.
void expect_every_name_as_plain(const named_case &c)
{
    std::vector<std::string> plain;
    {
        named_scene scene(plain_name);
        plain = run_and_see(scene, c);
    }
    // The plain run itself: each start of the runtime is seen, once a launch.
    ASSERT_EQ(std::count_if(
                  plain.begin(), plain.end(),
                  [](const std::string &line) { return line.rfind("process ", 0) == 0 || line.rfind("jvm ", 0) == 0; }),
              (long)c.starts)
        << ::testing::PrintToString(plain);
    ASSERT_GE(plain.size(), 3u);
    EXPECT_EQ(plain[0], "exit code 0");
    EXPECT_EQ(plain[2].rfind(c.starts_with, 0), 0u) << ::testing::PrintToString(plain);
    for (const wchar_t *name : other_names) {
        SCOPED_TRACE(utf8_of(name));
        named_scene scene(name);
        EXPECT_EQ(run_and_see(scene, c), plain);
    }
}

TEST_P(names_beyond_the_code_page, StartAsBelowAPlainFolder)
{
    expect_every_name_as_plain(GetParam());
}

// The arguments reach the runtime whole, in each start of a launch, however
// the runtime is started.
class arguments_beyond_the_code_page : public ::testing::TestWithParam<named_case> {};

TEST_P(arguments_beyond_the_code_page, ArriveWholeInEveryStart)
{
    const named_case &c = GetParam();
    named_scene scene(other_names[0]);
    std::vector<std::string> seen = run_and_see(scene, c);
    size_t whole = std::count_if(seen.begin(), seen.end(), [&](const std::string &line) {
        return line == std::string("  arguments ") + c.argument_list ||
               line == std::string("  main's arguments ") + c.argument_list;
    });
    EXPECT_EQ(whole, c.starts) << ::testing::PrintToString(seen);
    // A separate runtime reads its command line in UTF-16, and the
    // arguments stand at its end as the user gave them.
    const std::string tail = " " + utf8_of(c.arguments);
    for (const log_entry &record : read_log(scene.log))
        if (record.kind == "process") {
            std::string line = record.get("command_line_utf8");
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail);
        }
}

void PrintTo(const named_case &c, std::ostream *out)
{
    *out << c.label;
}

std::string label_of(const ::testing::TestParamInfo<named_case> &info)
{
    return info.param.label;
}

// A crash: the first start of a separate runtime crashes and keeps the lock
// file, and Yes starts it again; in-process, every start does, and Yes and
// then No answer.
const named_case crash_separate = { "crash_prompt_relaunch_separate",
                                    "application jre, separate",
                                    "STANDIN_CRASH_ONCE=<marker>",
                                    beyond_arguments,
                                    { IDYES },
                                    2,
                                    "",
                                    beyond_argument_list };
const named_case crash_in_process = { "crash_prompt_relaunch_in_process",
                                      "application jre, in-process",
                                      "STANDIN_JVM_LOCK=keep;STANDIN_JVM_EXIT_CODE=3",
                                      beyond_arguments,
                                      { IDYES, IDNO },
                                      2,
                                      "",
                                      beyond_argument_list };
const named_case arguments_separate = {
    "arguments_separate", "application jre, separate", "", beyond_arguments, {}, 1, "", beyond_argument_list
};
const named_case arguments_in_process = {
    "arguments_in_process", "application jre, in-process", "", beyond_arguments, {}, 1, "", beyond_argument_list
};
// Letters of Latin-1 alone: the Western code page writes them, and a
// Cyrillic one does not.
const wchar_t latin_arguments[] = L"caf\u00e9 Gr\u00f6\u00dfe";
const char *const latin_argument_list = "[caf\u00e9][Gr\u00f6\u00dfe]";
const named_case latin_separate = {
    "latin_arguments_separate", "application jre, separate", "", latin_arguments, {}, 1, "", latin_argument_list
};
const named_case latin_in_process = {
    "latin_arguments_in_process", "application jre, in-process", "", latin_arguments, {}, 1, "", latin_argument_list
};

const named_case named_cases[] = {
    { "application_jre_separate", "application jre, separate", "", L"", {}, 1 },
    { "application_jre_in_process", "application jre, in-process", "", L"", {}, 1 },
    crash_separate,
    crash_in_process,
    { "java_home_in_process", "JAVA_HOME, in-process", "", L"", {}, 1 },
    { "jre_home_separate", "JRE_HOME, separate", "", L"", {}, 1 },
    { "jdk_home_in_process", "JDK_HOME, in-process", "", L"", {}, 1 },
    arguments_separate,
    arguments_in_process,
};
INSTANTIATE_TEST_SUITE_P(cases, names_beyond_the_code_page, ::testing::ValuesIn(named_cases), label_of);

// The registration is one for the whole prefix: these cases hold its lock.
class names_beyond_the_code_page_registry : public ::testing::TestWithParam<named_case> {};

REGISTRY_TEST_P(names_beyond_the_code_page_registry, StartAsBelowAPlainFolder)
{
    expect_registry_lock();
    expect_every_name_as_plain(GetParam());
}

const named_case registered_cases[] = {
    { "runtime_lib_in_process",
      "registered RuntimeLib and JavaHome",
      "",
      L"",
      {},
      1,
      "jvm <root>\\registered\\jvm.dll" },
    { "java_home_separate", "registered JavaHome", "", L"", {}, 1, "process <root>\\jdk\\bin\\javaw.exe" },
    // The launcher child's box names the program as the user started it.
    { "no_runtime_java_needed",
      "none",
      "",
      L"",
      { IDOK },
      0,
      std::string("box <root>\\app\\run.exe: ") + java_needed_text + ", pressed 1" },
};
INSTANTIATE_TEST_SUITE_P(cases, names_beyond_the_code_page_registry, ::testing::ValuesIn(registered_cases), label_of);

const named_case argument_cases[] = { arguments_separate, arguments_in_process, crash_separate,
                                      crash_in_process,   latin_separate,       latin_in_process };
INSTANTIATE_TEST_SUITE_P(cases, arguments_beyond_the_code_page, ::testing::ValuesIn(argument_cases), label_of);

} // namespace

namespace {

// The trace of a start below such a folder: the file itself lies there, its
// lines are UTF-8, and each name is either the real one or a short form
// that a line sets beside the real one; none is turned into "?".
TEST(trace_beyond_the_code_page, NamesTheRealPathsBesideTheirShortForms)
{
    named_scene scene(other_names[0]);
    std::wstring trace = scene.root / L"trace.txt";
    scene.set_env(L"" TRACE_VARIABLE, trace.c_str());
    std::vector<std::string> seen = run_and_see(scene, named_cases[0]);
    ASSERT_EQ(seen[0], "exit code 0");
    std::string trace_file = short_form_of(trace);
    ASSERT_FALSE(trace_file.empty()) << "no trace written";
    std::vector<std::string> malformed;
    std::vector<trace_entry> lines = read_trace(trace_file, &malformed);
    EXPECT_TRUE(malformed.empty()) << ::testing::PrintToString(malformed);
    ASSERT_FALSE(lines.empty());
    const std::string run_exe = utf8_of(scene.run_exe());
    std::vector<trace_entry> supervisor = trace_of(lines, "supervisor");
    ASSERT_FALSE(supervisor.empty());
    EXPECT_TRUE(is_line(supervisor[0], { "entry.started", { "\"" + run_exe + "\"" } }));
    for (const char *role : { "supervisor", "launcher" }) {
        SCOPED_TRACE(role);
        std::vector<trace_entry> texts = trace_of(lines, role);
        std::vector<trace_entry> own;
        for (const trace_entry &line : texts)
            if (line.name == "entry.own-path" || is_line(line, { "name.short-form", { "own path" } }) ||
                is_line(line, { "name.unwritable", { "own path" } }))
                own.push_back(line);
        // The short form with the real name beside it, then the short form
        // alone; only the folder that the code page cannot write takes its
        // short name.
        std::string short_form = scene.ansi_form(L"\\app\\run.exe");
        EXPECT_TRUE(are_lines(
            own, { { "name.short-form", { "own path", short_form, run_exe } }, { "entry.own-path", { short_form } } }));
    }
    std::vector<trace_entry> app_data = giving(supervisor, { "name.short-form", { "APPDATA" } });
    ASSERT_FALSE(app_data.empty()) << printed(supervisor);
    EXPECT_TRUE(is_line(
        app_data[0], { "name.short-form", { "APPDATA", scene.ansi_form(L"\\appdata"), utf8_of(scene.app_data()) } }));
    for (const trace_entry &line : lines)
        EXPECT_EQ(line.text.find('?'), std::string::npos) << line.text;
}

// The system's text for a code, as the trace gives it behind the code.
std::string system_text(DWORD code)
{
    char *text = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, (LPSTR)&text, 0, nullptr);
    std::string result(text != nullptr ? text : "", length);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result;
}

// On a volume that keeps no short names, a name beyond the code page has no
// ANSI form at all. The probe of the product built on the seam library
// (entry_probe) plays run.exe's start-up so.
struct unnamed_scene {
    unnamed_scene()
    {
        root = to_wide(dir.path) / other_names[0];
        make_dir_wide(root);
        probe = root / L"entry_probe.exe";
        EXPECT_TRUE(CopyFileW(to_wide(double_path("entry_probe.exe")).c_str(), probe.c_str(), FALSE));
        copy_file(double_path("entry_probe.exe"), plain_probe);
    }
    scratch_dir dir{ "names-unnamed" };
    std::wstring root;
    std::wstring probe;
    std::string plain_probe = dir / "entry_probe.exe";
    std::string trace = dir / "trace.txt";
    scoped_env trace_variable{ TRACE_VARIABLE, trace.c_str() };
};

const char unwritable_text[] = "\n\nThis system's code page cannot write that name, and its volume keeps no short name "
                               "that could stand for it.\n\n";

TEST(no_short_names, AnApplicationDirectoryThatCannotBeNamedIsToldInABoxAndStartsNothing)
{
    unnamed_scene scene;
    box_answerer answerer(scene.probe, { IDOK });
    process_follower follower;
    ASSERT_TRUE(follower.start_wide(scene.probe, L"\"" + scene.probe + L"\" entry-without-short-names",
                                    to_wide(scene.dir.path).c_str()));
    ASSERT_TRUE(follower.wait_for_root(60000));
    EXPECT_EQ(follower.root_exit_code(), 0u);
    EXPECT_EQ(follower.members.size(), 1u) << "no launcher child: " << follower.describe();
    answerer.stop();
    std::vector<box_seen> boxes = answerer.seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, PRODUCT_NAME " cannot use the folder it was installed in:\n\n" + utf8_of(scene.probe) +
                                 unwritable_text +
                                 "Move " PRODUCT_NAME " to a folder whose name this system's code page writes, or set "
                                 "the language of Windows for non-Unicode programs to one that writes this name.");
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{ IDOK });
    std::vector<trace_entry> texts = trace_of(read_trace(scene.trace), "supervisor");
    std::vector<trace_entry> unwritable = giving(texts, { "name.unwritable", { "own path" } });
    ASSERT_FALSE(unwritable.empty()) << printed(texts);
    EXPECT_TRUE(is_line(unwritable[0], { "name.unwritable",
                                         { "own path", utf8_of(scene.probe),
                                           "1113 (" + system_text(ERROR_NO_UNICODE_TRANSLATION) + ")" } }));
    EXPECT_TRUE(named(texts, "entry.own-path").empty()) << printed(texts);
}

// The trace says why: on a volume that keeps no short names the code page
// cannot write the name at all; a folder that is not there has no short
// name to stand for it either.
TEST(no_short_names, AJavaHomeThatCannotBeNamedIsPassedByAndTheSearchGoesOn)
{
    const struct {
        const char *label;
        const char *mode; // of the launcher child, the probe
        const wchar_t *folder;
        bool made;
        const char *cause;
    } cases[] = {
        { "a volume without short names", "entry-without-short-names", L"jdk", true,
          ": this system's code page cannot write it, and its volume keeps no short name for it" },
        { "a folder that is not there", "entry", L"\u0416\u0443\u043a", false,
          ", beyond the code page, has no short form" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        unnamed_scene scene;
        std::wstring java_home = scene.root / c.folder;
        DWORD code = ERROR_NO_UNICODE_TRANSLATION;
        if (c.made) {
            make_dir_wide(java_home);
            lay_out_runtime(short_form_of(java_home), true);
        } else {
            // What the platform says of the short name of a folder that is not there.
            wchar_t none[MAX_PATH + 1];
            ASSERT_EQ(GetShortPathNameW(java_home.c_str(), none, MAX_PATH + 1), 0u);
            code = GetLastError();
        }
        std::string jre_home = scene.dir / "runtimes\\jre8";
        lay_out_runtime(jre_home, true);
        std::string log = scene.dir / "log.txt";
        scoped_env log_variable("STANDIN_LOG", log.c_str());
        scoped_env_wide unnamed_home(L"JAVA_HOME", java_home.c_str());
        scoped_env named_home("JRE_HOME", jre_home.c_str());
        // The probe starts itself: the child plays the launcher, without a channel.
        followed_run run = run_followed(scene.plain_probe,
                                        "\"" + scene.plain_probe + "\" spawn \"" + scene.plain_probe + "\" " + c.mode,
                                        scene.dir.path.c_str(), "");
        ASSERT_TRUE(run.ended);
        ASSERT_TRUE(
            wait_until([&]() { return !records_of_kind(read_log(log), "process").empty(); }, "the runtime's start"));
        std::vector<log_entry> started = records_of_kind(read_log(log), "process");
        EXPECT_EQ(comparable(started[0].get("exe")), comparable(jre_home + "\\bin\\javaw.exe"));
        std::vector<trace_entry> texts = trace_of(read_trace(scene.trace), "launcher");
        // What the variable held: a name that cannot be named, and nothing else.
        std::vector<trace_entry> java_home_lines;
        for (const trace_entry &line : texts)
            if ((line.name.rfind("name.", 0) == 0 || line.name.rfind("variable.", 0) == 0) &&
                gives(line.text, { "JAVA_HOME" }))
                java_home_lines.push_back(line);
        EXPECT_TRUE(are_lines(java_home_lines, { { "name.unwritable",
                                                   { "JAVA_HOME", utf8_of(java_home), c.cause,
                                                     std::to_string(code) + " (" + system_text(code) + ")" } } }));
        EXPECT_TRUE(wait_until([&]() { return started_processes().empty(); }, "the runtime's end"));
    }
}

TEST(no_short_names, AnAppDataThatCannotBeNamedIsToldAndTheApplicationStartsAllTheSame)
{
    unnamed_scene scene;
    std::wstring app_data = scene.root / L"appdata";
    make_dir_wide(app_data);
    scoped_env_wide variable(L"APPDATA", app_data.c_str());
    box_answerer answerer(to_wide(scene.plain_probe), { IDOK });
    process_follower follower;
    ASSERT_TRUE(follower.start(scene.plain_probe, "\"" + scene.plain_probe + "\" entry-without-short-names",
                               scene.dir.path.c_str()));
    ASSERT_TRUE(follower.wait_for_root(60000));
    EXPECT_EQ(follower.root_exit_code(), 0u);
    // The supervisor went on to its launcher child after the box.
    EXPECT_EQ(follower.members_named(scene.dir.path, "entry_probe.exe").size(), 2u) << follower.describe();
    answerer.stop();
    std::vector<box_seen> boxes = answerer.seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(
                  PRODUCT_NAME " cannot use the folder APPDATA names for its lock file:\n\n" + utf8_of(app_data), 0),
              0u)
        << boxes[0].text;
    std::vector<trace_entry> texts = trace_of(read_trace(scene.trace), "supervisor");
    EXPECT_FALSE(named(texts, "lock.unwritable").empty()) << printed(texts);
}

// The program below a folder beyond the code page on a volume that keeps
// short names, APPDATA on one that keeps none: the box names the program
// by its real path, not by the short form that stands for it, and says the
// whole of what the user can do.
TEST(no_short_names, TheAppDataBoxNamesTheProgramByItsRealPathAndSaysWhatToDo)
{
    unnamed_scene scene;
    std::wstring profile = to_wide(scene.dir.path) / L"\u041c\u0430\u0440\u0438\u044f";
    std::wstring app_data = profile / L"AppData";
    make_dir_wide(profile);
    make_dir_wide(app_data);
    scoped_env_wide variable(L"APPDATA", app_data.c_str());
    scoped_env_wide unkept(L"ENTRY_PROBE_NO_SHORT_NAMES_BELOW", profile.c_str());
    // The supervisor's own path, as the product makes it: the folder beyond
    // the code page by its short name, the rest as it is.
    std::string short_root = short_form_of(scene.root);
    ASSERT_NE(short_root.find('~'), std::string::npos) << short_root;
    std::string short_probe = scene.dir.path + short_root.substr(short_root.find_last_of('\\')) + "\\entry_probe.exe";
    box_answerer by_real_path(scene.probe, { IDOK });
    box_answerer by_short_form(short_probe, { IDOK });
    process_follower follower;
    ASSERT_TRUE(follower.start_wide(scene.probe, L"\"" + scene.probe + L"\" entry-without-short-names-below",
                                    to_wide(scene.dir.path).c_str()));
    ASSERT_TRUE(follower.wait_for_root(60000));
    EXPECT_EQ(follower.root_exit_code(), 0u);
    by_real_path.stop();
    by_short_form.stop();
    for (const box_seen &box : by_short_form.seen())
        ADD_FAILURE() << "a box named by the short form " << box.caption << ": " << box.text;
    std::vector<box_seen> boxes = by_real_path.seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, utf8_of(scene.probe));
    EXPECT_EQ(boxes[0].text, PRODUCT_NAME " cannot use the folder APPDATA names for its lock file:\n\n" +
                                 utf8_of(app_data) + unwritable_text +
                                 PRODUCT_NAME " starts all the same, but cannot offer to start it again after a "
                                              "crash. Set the language of Windows for non-Unicode programs to one "
                                              "that writes this name, or have short names made on that volume "
                                              "(fsutil 8dot3name) and the folder made anew.");
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{ IDOK });
    std::vector<trace_entry> texts = trace_of(read_trace(scene.trace), "supervisor");
    EXPECT_FALSE(named(texts, "lock.unwritable").empty()) << printed(texts);
}

} // namespace
