// The own path and the role chosen from the parent process, with real
// processes: the probe program reports what the product code says there.
#include <gtest/gtest.h>

#include "app/app.h"
#include "support.h"

#include <algorithm>
#include <cstdlib>

namespace {

struct probe_report {
    bool written = false;
    DWORD path_result = 0;
    DWORD check_result = 0;
    int flag = -1;
    std::string handles_left; // by the check: the snapshot's and the parent's
    std::string path;
};

probe_report read_report(const std::string &file)
{
    probe_report report;
    if (!wait_for_file(file))
        return report;
    // The probe writes the whole report in one go; wait until it is complete.
    std::string content;
    EXPECT_TRUE(wait_until(
        [&]() {
            return read_file(file, &content) && content.find("path=") != std::string::npos && content.back() == '\n';
        },
        "the whole report of the probe"));
    report.written = true;
    std::vector<log_entry> lines = read_log(file);
    if (lines.empty())
        return report;
    report.path_result = strtoul(lines[0].get("path_result").c_str(), nullptr, 10);
    report.check_result = strtoul(lines[0].get("check_result").c_str(), nullptr, 10);
    report.flag = atoi(lines[0].get("flag").c_str());
    report.handles_left = lines[0].get("handles_left");
    report.path = lines[0].get("path");
    return report;
}

std::string quote(const std::string &text)
{
    return "\"" + text + "\"";
}

TEST(GetModulePath, GivesTheExecutablesFullPath)
{
    char *own_path = nullptr;
    ASSERT_EQ(get_module_path(&own_path), 0u);
    char expected[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, expected, sizeof expected);
    EXPECT_EQ(std::string(own_path), std::string(expected, length));
    free(own_path);
}

TEST(ParentIsSameModule, AnotherProgramAsParentMeansSupervisor)
{
    scratch_dir dir("role-other");
    std::string probe = dir / "role_probe.exe";
    copy_file(double_path("role_probe.exe"), probe);
    std::string report_file = dir / "report.txt";
    ASSERT_TRUE(run_program(probe, quote(probe) + " report " + quote(report_file)).ended);
    probe_report report = read_report(report_file);
    EXPECT_EQ(report.check_result, 0u);
    EXPECT_EQ(report.flag, 0);
    EXPECT_EQ(report.handles_left, "0");
}

struct parent_case {
    const char *label;
    const char *parent_file; // below the scratch directory
    const char *child_file;  // the same file, in another spelling, or another copy
    int expected_flag;
};

// The parent probe starts the child probe; the child reports its role.
const parent_case parent_cases[] = {
    { "same executable", "app\\role_probe.exe", "app\\role_probe.exe", 1 },
    { "same executable in other letter case", "app\\role_probe.exe", "APP\\ROLE_PROBE.EXE", 1 },
    { "own path that begins with the parent's", "app\\role_probe.exe", "app\\role_probe.exe-copy.exe", 1 },
    { "copy in another directory", "app\\role_probe.exe", "other\\role_probe.exe", 0 },
    { "other file in the same directory", "app\\role_probe.exe", "app\\role_probe2.exe", 0 },
    // Every character counts, the last one too.
    { "own path that differs from the parent's in its last character only", "app\\role_probe.exe",
      "app\\role_probe.exf", 0 },
    { "parent's path that differs from the own in its last character only", "app\\role_probe.exf",
      "app\\role_probe.exe", 0 },
};

TEST(ParentIsSameModule, ComparesThePathsIgnoringTheCaseOfLetters)
{
    for (const parent_case &c : parent_cases) {
        scratch_dir dir("role-parent");
        make_dirs(dir / "app");
        make_dirs(dir / "other");
        std::string parent = dir / c.parent_file;
        std::string child = dir / c.child_file;
        copy_file(double_path("role_probe.exe"), parent);
        if (!file_exists(child))
            copy_file(double_path("role_probe.exe"), child);
        std::string report_file = dir / "report.txt";
        process_result run =
            run_program(parent, quote(parent) + " spawn " + quote(child) + " report " + quote(report_file));
        ASSERT_TRUE(run.ended) << c.label;
        probe_report report = read_report(report_file);
        ASSERT_TRUE(report.written) << c.label;
        EXPECT_EQ(report.check_result, 0u) << c.label;
        EXPECT_EQ(report.flag, c.expected_flag) << c.label;
        // Neither the snapshot nor the parent stays open: the in-process
        // launcher would hold them for the application's whole life.
        EXPECT_EQ(report.handles_left, "0") << c.label;
    }
}

// Below folders that the code page cannot write, the launcher child runs
// from the short form of the path that its parent was started from. Their
// ANSI forms would be "?" for every such letter: two folders of names of
// one length would look alike. The parent's path is as it was started,
// in whatever letter case the user typed it.
TEST(ParentIsSameModule, BeyondTheCodePageTheLongFormsAreCompared)
{
    const struct {
        const char *label;
        const wchar_t *parent_folder;
        const wchar_t *child_folder;
        int expected_flag;
        const wchar_t *parent_started_as; // the parent's folder as its path names it; null: as made
    } cases[] = {
        { "the same program through its short form", L"Программы", L"Программы", 1, nullptr },
        { "the same program started in other letter case", L"Программы", L"Программы", 1, L"ПРОГРАММЫ" },
        { "a copy in a folder whose name has as many letters", L"Программы", L"Программа", 0, nullptr },
        { "a copy in a CJK folder", L"Программы", L"程序", 0, nullptr },
        { "a parent in a plain folder", L"plain", L"Программы", 0, nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir dir("role-beyond");
        std::wstring parent_dir = to_wide(dir.path) + L"\\" + c.parent_folder;
        std::wstring child_dir = to_wide(dir.path) + L"\\" + c.child_folder;
        for (const std::wstring &folder : { parent_dir, child_dir }) {
            CreateDirectoryW(folder.c_str(), nullptr);
            ASSERT_TRUE(CopyFileW(to_wide(double_path("role_probe.exe")).c_str(),
                                  (folder + L"\\role_probe.exe").c_str(), FALSE) ||
                        GetLastError() == ERROR_FILE_EXISTS);
        }
        std::wstring parent = to_wide(dir.path) + L"\\" +
                              (c.parent_started_as != nullptr ? c.parent_started_as : c.parent_folder) +
                              L"\\role_probe.exe";
        std::string child = short_form_of(child_dir + L"\\role_probe.exe");
        ASSERT_FALSE(child.empty());
        std::string report_file = dir / "report.txt";
        PROCESS_INFORMATION info;
        ASSERT_TRUE(start_program_wide(
            parent, L"\"" + parent + L"\" spawn " + to_wide(quote(child)) + L" report " + to_wide(quote(report_file)),
            &info));
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        probe_report report = read_report(report_file);
        ASSERT_TRUE(report.written);
        EXPECT_EQ(report.path_result, 0u);
        EXPECT_EQ(long_form_utf8(report.path), utf8_of(child_dir + L"\\role_probe.exe"));
        EXPECT_EQ(report.check_result, 0u);
        EXPECT_EQ(report.flag, c.expected_flag);
        EXPECT_EQ(report.handles_left, "0");
    }
}

// The ordinary start of the supervisor: the program that started it has
// ended. The trace says so in its own words, not as a failed check.
TEST(ParentIsSameModule, AParentThatHasEndedLeavesTheFlagAlone)
{
    scratch_dir dir("role-ended");
    std::string probe = dir / "role_probe.exe";
    copy_file(double_path("role_probe.exe"), probe);
    std::string report_file = dir / "report.txt";
    std::string go_file = dir / "go";
    std::string trace = dir / "trace.txt";
    scoped_env trace_variable(TRACE_VARIABLE, trace.c_str());
    // The parent starts the child and ends; only then may the child look.
    process_result parent = run_program(probe, quote(probe) + " detach " + quote(probe) + " report " +
                                                   quote(report_file) + " " + quote(go_file));
    ASSERT_TRUE(parent.ended);
    write_file(go_file, "");
    probe_report report = read_report(report_file);
    ASSERT_TRUE(report.written);
    EXPECT_NE(report.check_result, 0u);
    EXPECT_EQ(report.flag, 7);
    EXPECT_EQ(report.handles_left, "0");
    std::string lines;
    ASSERT_TRUE(read_file(trace, &lines));
    EXPECT_NE(lines.find(" supervisor "), std::string::npos) << lines;
    // Gone from the system, or ended with its process still held open.
    bool gone = lines.find("[role.parent-gone] parent ") != std::string::npos &&
                lines.find(" no longer runs, so this is the supervisor") != std::string::npos;
    bool ended = lines.find("[role.parent-ended] parent ") != std::string::npos &&
                 lines.find(" has ended, so this is the supervisor") != std::string::npos;
    EXPECT_TRUE(gone || ended) << lines;
    EXPECT_EQ(lines.find("[role.check-failed]"), std::string::npos) << lines;
}

// The launcher role of a program without run.exe's string table: its search
// finds no runtime and cannot say so, so the start-up shows the system's
// text for the error that the search gave, and the program ends with 0.
REGISTRY_TEST(LauncherRole, AMessageThatCannotBeShownGivesTheFinalErrorBox)
{
    scratch_dir dir("role-final-box");
    std::string probe = dir / "role_probe.exe";
    copy_file(double_path("role_probe.exe"), probe);
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    scoped_env path("PATH", system);
    scoped_env java_home("JAVA_HOME", nullptr);
    scoped_env jre_home("JRE_HOME", nullptr);
    scoped_env jdk_home("JDK_HOME", nullptr);
    clear_java_registration();
    // The texts of the platform's answers for a string that is not there.
    std::vector<std::string> expected_texts;
    for (DWORD code : { ERROR_RESOURCE_DATA_NOT_FOUND, ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND }) {
        char *text = nullptr;
        ASSERT_NE(
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, LANG_USER_DEFAULT, (LPSTR)&text, 0, nullptr),
            0u);
        expected_texts.push_back(lf_lines(text));
        LocalFree(text);
    }

    box_answerer answerer(probe, { IDOK });
    // The probe starts itself: the child's parent runs the same program.
    followed_run run =
        run_followed(probe, quote(probe) + " spawn " + quote(probe) + " entry", dir.path.c_str(), dir.path);
    ASSERT_TRUE(run.ended) << "error " << run.error;
    ASSERT_EQ(run.members.size(), 2u) << "the probe and its launcher child";
    const followed_process &launcher = run.members[1];
    EXPECT_TRUE(launcher.ended);
    EXPECT_EQ(launcher.exit_code, 0u);
    std::vector<box_seen> boxes = answerer.seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, probe);
    EXPECT_NE(std::find(expected_texts.begin(), expected_texts.end(), boxes[0].text), expected_texts.end())
        << boxes[0].text;
    EXPECT_EQ(boxes[0].buttons, std::vector<int>{ IDOK });
}

} // namespace
