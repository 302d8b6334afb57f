// The signed run.exe of a release (build\tests\release\signed, made by the
// case Release.MakesTheSignedCopyForTheWineRuns) beside the build's unsigned
// one: the same resources, read through the Windows API, and the same start
// of the application on each path under Wine.
#include <gtest/gtest.h>

#include "e2e.h"

#include <map>

namespace {

std::string signed_run_exe()
{
    return tests_dir() + "\\release\\signed\\run.exe";
}

// The size of the certificate table that an Authenticode signature adds.
DWORD signature_size(const std::string &bytes)
{
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER))
        return 0;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)bytes.data();
    if ((size_t)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS64) > bytes.size())
        return 0;
    // PE32 or PE32+: the optional headers place their directories apart.
    const IMAGE_NT_HEADERS32 *headers = (const IMAGE_NT_HEADERS32 *)(bytes.data() + dos->e_lfanew);
    if (headers->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return ((const IMAGE_NT_HEADERS64 *)headers)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].Size;
    return headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].Size;
}

// Every resource of a file as type/name/language, with its bytes.
using resource_map = std::map<std::string, std::string>;

std::string resource_id(LPCSTR id)
{
    return IS_INTRESOURCE(id) ? "#" + std::to_string((ULONG_PTR)id) : std::string(id);
}

struct resource_walk {
    HMODULE module;
    resource_map found;
};

BOOL CALLBACK add_language(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR context)
{
    resource_walk *walk = (resource_walk *)context;
    HRSRC resource = FindResourceExA(module, type, name, language);
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    std::string bytes =
        loaded != nullptr ? std::string((const char *)LockResource(loaded), SizeofResource(module, resource)) : "";
    walk->found[resource_id(type) + "/" + resource_id(name) + "/" + std::to_string(language)] = bytes;
    return TRUE;
}

BOOL CALLBACK add_name(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context)
{
    EnumResourceLanguagesA(module, type, name, add_language, context);
    return TRUE;
}

BOOL CALLBACK add_type(HMODULE module, LPSTR type, LONG_PTR context)
{
    EnumResourceNamesA(module, type, add_name, context);
    return TRUE;
}

resource_map resources_of(const std::string &path)
{
    resource_walk walk;
    walk.module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (walk.module == nullptr) {
        ADD_FAILURE() << path << " cannot be loaded as a data file: error " << GetLastError();
        return walk.found;
    }
    EnumResourceTypesA(walk.module, add_type, (LONG_PTR)&walk);
    FreeLibrary(walk.module);
    return walk.found;
}

// The version block as the version API gives it to Explorer and installers.
std::string version_info_of(const std::string &path)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::string block(size, '\0');
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, &block[0]))
        return std::string();
    return block;
}

TEST(SignedRunExe, IsSignedAndKeepsEveryResourceOfTheUnsignedFile)
{
    std::string signed_bytes, unsigned_bytes;
    ASSERT_TRUE(read_file(signed_run_exe(), &signed_bytes)) << signed_run_exe();
    ASSERT_TRUE(read_file(built_run_exe(), &unsigned_bytes));
    EXPECT_GT(signature_size(signed_bytes), 0u) << "the release's run.exe carries no signature";
    EXPECT_EQ(signature_size(unsigned_bytes), 0u);

    resource_map signed_resources = resources_of(signed_run_exe());
    resource_map unsigned_resources = resources_of(built_run_exe());
    // The kinds that Windows shows or uses: the version block, the icon
    // group (with its icons) and the manifest.
    const std::string kinds[] = { "#16/#1/1033", "#14/" + icon_group_name() + "/1033", "#24/#1/1033" };
    for (const std::string &kind : kinds) {
        ASSERT_EQ(unsigned_resources.count(kind), 1u) << kind;
        EXPECT_FALSE(unsigned_resources[kind].empty()) << kind;
    }
    EXPECT_EQ(signed_resources.size(), unsigned_resources.size());
    for (const auto &resource : unsigned_resources)
        EXPECT_TRUE(signed_resources.count(resource.first) == 1 && signed_resources[resource.first] == resource.second)
            << resource.first << " differs in the signed file";

    std::string version = version_info_of(built_run_exe());
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(version_info_of(signed_run_exe()), version);
}

// The lines the stand-ins recorded, without the process ids, which differ
// from one run to the next.
std::vector<std::string> recorded(const std::string &log_path)
{
    std::vector<std::string> lines;
    for (const log_entry &entry : read_log(log_path)) {
        lines.push_back("[" + entry.kind + "]");
        for (const auto &line : entry.lines)
            if (line.first != "pid" && line.first != "ppid")
                lines.push_back(line.first + "=" + line.second);
    }
    return lines;
}

// One run of a scene's run.exe: the processes it made, by image and exit
// code, and what the stand-ins recorded.
struct run_seen {
    followed_run run;
    std::vector<std::string> processes;
    std::vector<std::string> log;
    std::vector<log_entry> entries;
};

run_seen run_scene(e2e_app &scene, const std::string &arguments)
{
    run_seen seen;
    remove_tree(scene.log);
    std::string command_line = "\"" + scene.run_exe + "\" " + arguments;
    seen.run = run_followed(scene.run_exe, command_line, scene.dir.path.c_str(), scene.dir.path);
    for (const followed_process &process : seen.run.members)
        seen.processes.push_back(comparable(process.image) +
                                 (process.ended ? " exit " + std::to_string(process.exit_code) : " running"));
    seen.log = recorded(scene.log);
    seen.entries = read_log(scene.log);
    return seen;
}

TEST(SignedRunExe, StartsTheApplicationAsTheUnsignedOneDoesOnEachPath)
{
    const struct {
        const char *label;
        bool in_process;
    } cases[] = {
        { "javaw.exe as a separate process", false },
        { "jvm.dll in the launcher's process", true },
    };
    const std::string arguments = "first \"second arg\"";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Below a folder with a blank, which the options' quotes keep
        // within their arguments.
        e2e_app scene("signed with blank");
        // The application's own runtime, the first place searched.
        std::string jre = scene.app + "\\jre";
        if (c.in_process)
            lay_out_runtime(jre, false, "client");
        else
            lay_out_runtime(jre, true);

        run_seen unsigned_run = run_scene(scene, arguments);
        copy_file(signed_run_exe(), scene.run_exe);
        std::string in_place, signed_bytes;
        ASSERT_TRUE(read_file(scene.run_exe, &in_place) && read_file(signed_run_exe(), &signed_bytes));
        ASSERT_TRUE(in_place == signed_bytes && signature_size(in_place) > 0) << "the signed run.exe is not in place";
        run_seen signed_run = run_scene(scene, arguments);

        // The unsigned run started the application, on the path of the case.
        ASSERT_TRUE(unsigned_run.run.ended);
        EXPECT_EQ(unsigned_run.run.exit_code, 0u);
        const std::vector<log_entry> &log = unsigned_run.entries;
        if (c.in_process) {
            std::vector<log_entry> vms = records_of_kind(log, "jvm");
            ASSERT_EQ(vms.size(), 1u);
            EXPECT_TRUE(same_path(vms[0].get("dll"), jre + "\\bin\\client\\jvm.dll")) << vms[0].get("dll");
            EXPECT_EQ(main_arguments_of(vms[0]), (std::vector<std::string>{ "first", "second arg" }));
            EXPECT_TRUE(records_of_kind(log, "process").empty());
        } else {
            std::vector<log_entry> started = records_of_kind(log, "process");
            ASSERT_EQ(started.size(), 1u);
            EXPECT_TRUE(same_path(started[0].get("exe"), jre + "\\bin\\javaw.exe")) << started[0].get("exe");
            // The second argument, behind the options and the main class.
            EXPECT_EQ(started[0].get("arg" + std::to_string(jvm_option_count() + 3)), "second arg");
            EXPECT_TRUE(records_of_kind(log, "jvm").empty());
        }

        // The signed run did the same.
        EXPECT_EQ(signed_run.run.started, unsigned_run.run.started);
        EXPECT_EQ(signed_run.run.ended, unsigned_run.run.ended);
        EXPECT_EQ(signed_run.run.exit_code, unsigned_run.run.exit_code);
        EXPECT_EQ(signed_run.processes, unsigned_run.processes);
        EXPECT_EQ(signed_run.log, unsigned_run.log);
    }
}

} // namespace
