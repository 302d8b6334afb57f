// The built run.exe as a file: its PE header and imports, and its resources
// read through the Windows API.
#include <gtest/gtest.h>

#include "support.h"

#include <algorithm>
#include <cstring>

namespace {

const WORD english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct pe_image {
    std::string bytes;
    const IMAGE_NT_HEADERS32 *headers = nullptr;

    bool load(const std::string &path)
    {
        if (!read_file(path, &bytes) || bytes.size() < sizeof(IMAGE_DOS_HEADER))
            return false;
        const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)bytes.data();
        if (dos->e_magic != IMAGE_DOS_SIGNATURE || (size_t)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) > bytes.size())
            return false;
        headers = (const IMAGE_NT_HEADERS32 *)(bytes.data() + dos->e_lfanew);
        return headers->Signature == IMAGE_NT_SIGNATURE;
    }

    // The file offset of a relative virtual address, through the section table.
    const char *at(DWORD rva) const
    {
        const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(headers);
        for (WORD i = 0; i < headers->FileHeader.NumberOfSections; i++, section++) {
            DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size)
                return bytes.data() + section->PointerToRawData + (rva - section->VirtualAddress);
        }
        return nullptr;
    }

    std::vector<std::string> imported_dlls() const
    {
        std::vector<std::string> names;
        const IMAGE_DATA_DIRECTORY &directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        const IMAGE_IMPORT_DESCRIPTOR *entry = (const IMAGE_IMPORT_DESCRIPTOR *)at(directory.VirtualAddress);
        for (; entry != nullptr && entry->Name != 0; entry++)
            names.push_back(at(entry->Name));
        return names;
    }
};

TEST(RunExe, IsA32BitGuiProgram)
{
    pe_image image;
    ASSERT_TRUE(image.load(built_run_exe()));
    EXPECT_EQ(image.headers->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(image.headers->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(image.headers->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // No link time stamp: two builds of one commit are the same file.
    EXPECT_EQ(image.headers->FileHeader.TimeDateStamp, 0u);
}

TEST(RunExe, ImportsOnlyWindowsSystemDlls)
{
    pe_image image;
    ASSERT_TRUE(image.load(built_run_exe()));
    std::vector<std::string> dlls = image.imported_dlls();
    ASSERT_FALSE(dlls.empty());
    char system_dir[MAX_PATH];
    GetSystemDirectoryA(system_dir, sizeof system_dir);
    for (std::string dll : dlls) {
        std::transform(dll.begin(), dll.end(), dll.begin(), ::tolower);
        EXPECT_TRUE(dll.find("libstdc++") == std::string::npos && dll.find("libgcc") == std::string::npos &&
                    dll.find("pthread") == std::string::npos)
            << dll;
        EXPECT_TRUE(file_exists(join_path(system_dir, dll))) << dll << " is not a DLL of the system";
    }
}

struct resource_file {
    HMODULE module = nullptr;
    resource_file() { module = LoadLibraryExA(built_run_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE); }
    ~resource_file()
    {
        if (module != nullptr)
            FreeLibrary(module);
    }
    std::string data(LPCSTR type, LPCSTR name, WORD language) const
    {
        HRSRC found = FindResourceExA(module, type, name, language);
        if (found == nullptr)
            return std::string();
        HGLOBAL loaded = LoadResource(module, found);
        return std::string((const char *)LockResource(loaded), SizeofResource(module, found));
    }
};

BOOL CALLBACK collect_type(HMODULE, LPSTR type, LONG_PTR context)
{
    ((std::vector<ULONG_PTR> *)context)->push_back((ULONG_PTR)type);
    return TRUE;
}

BOOL CALLBACK collect_name(HMODULE, LPCSTR, LPSTR name, LONG_PTR context)
{
    ((std::vector<std::string> *)context)->push_back(IS_INTRESOURCE(name) ? "#" + std::to_string((ULONG_PTR)name) : name);
    return TRUE;
}

BOOL CALLBACK collect_language(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context)
{
    ((std::vector<WORD> *)context)->push_back(language);
    return TRUE;
}

std::vector<std::string> names_of(HMODULE module, LPCSTR type)
{
    std::vector<std::string> names;
    EnumResourceNamesA(module, type, collect_name, (LONG_PTR)&names);
    return names;
}

TEST(Resources, HoldExactlyTheFiveKindsAllInUsEnglish)
{
    resource_file file;
    ASSERT_NE(file.module, nullptr);
    std::vector<ULONG_PTR> types;
    EnumResourceTypesA(file.module, collect_type, (LONG_PTR)&types);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<ULONG_PTR>{ 3, 6, 14, 16, 24 }));  // icon, string, icon group, version, manifest
    for (ULONG_PTR type : types) {
        for (const std::string &name : names_of(file.module, (LPCSTR)type)) {
            LPCSTR resource = name[0] == '#' ? MAKEINTRESOURCEA(atoi(name.c_str() + 1)) : name.c_str();
            std::vector<WORD> languages;
            EnumResourceLanguagesA(file.module, (LPCSTR)type, resource, collect_language, (LONG_PTR)&languages);
            EXPECT_EQ(languages, std::vector<WORD>{ english_us }) << "type " << type << " " << name;
        }
    }
}

TEST(Resources, StringTableHoldsTheTwoMessages)
{
    resource_file file;
    char text[1024];
    ASSERT_EQ(LoadStringA(file.module, 2, text, sizeof text), 44);
    EXPECT_STREQ(text, "Ouch, it seems %1 has crashed!\n\nRelaunch it?");
    ASSERT_EQ(LoadStringA(file.module, 3, text, sizeof text), 100);
    EXPECT_STREQ(text, "A Java Runtime Environment (JRE) or Java Development Kit (JDK) must be available in order to run %1.");
    // One block (ids 0 to 15), and only ids 2 and 3 hold a text.
    EXPECT_EQ(names_of(file.module, RT_STRING), std::vector<std::string>{ "#1" });
    for (UINT id = 0; id < 16; id++)
        if (id != 2 && id != 3)
            EXPECT_EQ(LoadStringA(file.module, id, text, sizeof text), 0) << id;
}

#pragma pack(push, 2)
struct icon_group_entry {
    BYTE width, height, colour_count, reserved;
    WORD planes, bit_count;
    DWORD bytes_in_resource;
    WORD id;
};
#pragma pack(pop)

TEST(Resources, IconGroupHasSixFourByThreeDibImages)
{
    resource_file file;
    EXPECT_EQ(names_of(file.module, RT_GROUP_ICON), std::vector<std::string>{ "LUMENTALOGOICON" });
    std::string group = file.data(RT_GROUP_ICON, "LUMENTALOGOICON", english_us);
    ASSERT_GE(group.size(), 6u);
    const WORD *header = (const WORD *)group.data();
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[1], 1);
    ASSERT_EQ(header[2], 6);
    ASSERT_EQ(group.size(), 6 + 6 * sizeof(icon_group_entry));
    const icon_group_entry *entries = (const icon_group_entry *)(group.data() + 6);
    const int sizes[6][2] = { { 16, 12 }, { 32, 24 }, { 46, 36 }, { 62, 48 }, { 125, 95 }, { 248, 190 } };
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(entries[i].id, i + 1);
        EXPECT_EQ(entries[i].width, sizes[i][0]);
        EXPECT_EQ(entries[i].height, sizes[i][1]);
        EXPECT_EQ(entries[i].planes, 1);
        EXPECT_EQ(entries[i].bit_count, 32);
        EXPECT_EQ(entries[i].colour_count, 0);
        std::string image = file.data(RT_ICON, MAKEINTRESOURCEA(i + 1), english_us);
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER)) << i;
        EXPECT_NE(image.substr(1, 3), "PNG");
        const BITMAPINFOHEADER *bitmap = (const BITMAPINFOHEADER *)image.data();
        EXPECT_EQ(bitmap->biSize, sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(bitmap->biWidth, sizes[i][0]);
        EXPECT_EQ(bitmap->biHeight, 2 * sizes[i][1]);  // colour rows and mask rows
        EXPECT_EQ(bitmap->biBitCount, 32);
        EXPECT_EQ(bitmap->biPlanes, 1);
        EXPECT_EQ(bitmap->biCompression, (DWORD)BI_RGB);
        EXPECT_EQ(bitmap->biClrUsed, 0u);
        EXPECT_EQ(entries[i].bytes_in_resource, image.size());
    }
    EXPECT_EQ(names_of(file.module, RT_ICON).size(), 6u);
}

TEST(Resources, ManifestRunsAsInvokerWithCommonControlsSix)
{
    resource_file file;
    EXPECT_EQ(names_of(file.module, RT_MANIFEST), std::vector<std::string>{ "#1" });
    std::string manifest = file.data(RT_MANIFEST, MAKEINTRESOURCEA(1), english_us);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    EXPECT_EQ(manifest.substr(0, declaration.size()), declaration);
    // Every line ends with CR LF.
    for (size_t i = 0; i < manifest.size(); i++)
        if (manifest[i] == '\n')
            EXPECT_TRUE(i > 0 && manifest[i - 1] == '\r') << "bare line feed at " << i;
    EXPECT_EQ(manifest.substr(manifest.size() - 2), "\r\n");
    const char *const required[] = {
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">",
        "type=\"win32\"", "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
        "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">",
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
    };
    for (const char *text : required)
        EXPECT_NE(manifest.find(text), std::string::npos) << text;
}

// One node of the version block: its key, value and children.
struct version_node {
    std::wstring key;
    std::wstring text;
    std::string value;
    std::vector<version_node> children;
};

size_t align4(size_t offset)
{
    return (offset + 3) & ~(size_t)3;
}

version_node parse_version_node(const std::string &data, size_t offset, size_t *end)
{
    version_node node;
    const WORD *words = (const WORD *)(data.data() + offset);
    size_t length = words[0], value_length = words[1], type = words[2];
    const wchar_t *key = (const wchar_t *)(data.data() + offset + 6);
    node.key = key;
    size_t cursor = align4(offset + 6 + (node.key.size() + 1) * 2);
    size_t value_bytes = type == 1 ? value_length * 2 : value_length;
    node.value = data.substr(cursor, value_bytes);
    if (type == 1 && value_length > 0)
        node.text = std::wstring((const wchar_t *)(data.data() + cursor));
    cursor = align4(cursor + value_bytes);
    while (cursor < offset + length) {
        size_t child_end = 0;
        node.children.push_back(parse_version_node(data, cursor, &child_end));
        cursor = align4(child_end);
    }
    *end = offset + length;
    return node;
}

TEST(Resources, VersionBlockHoldsTheFieldsInOrder)
{
    resource_file file;
    EXPECT_EQ(names_of(file.module, RT_VERSION), std::vector<std::string>{ "#1" });
    std::string data = file.data(RT_VERSION, MAKEINTRESOURCEA(1), english_us);
    ASSERT_GT(data.size(), 92u);
    size_t end = 0;
    version_node root = parse_version_node(data, 0, &end);
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    const VS_FIXEDFILEINFO *fixed = (const VS_FIXEDFILEINFO *)root.value.data();
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0u);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 0u);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    ASSERT_EQ(root.children.size(), 2u);
    const version_node &strings = root.children[0];
    EXPECT_EQ(strings.key, L"StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    EXPECT_EQ(strings.children[0].key, L"040904E4");
    const std::pair<std::wstring, std::wstring> expected[] = {
        { L"Comments", L"" },           { L"CompanyName", L"" PRODUCT_COMPANY },
        { L"FileDescription", L"" PRODUCT_NAME }, { L"FileVersion", L"" PRODUCT_VERSION_TEXT },
        { L"InternalName", L"run" },    { L"OriginalFilename", L"run.exe" },
        { L"ProductName", L"" PRODUCT_NAME }, { L"ProductVersion", L"" PRODUCT_VERSION_TEXT },
    };
    const std::vector<version_node> &values = strings.children[0].children;
    ASSERT_EQ(values.size(), 8u);
    for (size_t i = 0; i < values.size(); i++) {
        EXPECT_EQ(values[i].key, expected[i].first) << i;
        EXPECT_EQ(values[i].text, expected[i].second) << i;
    }

    const version_node &variables = root.children[1];
    EXPECT_EQ(variables.key, L"VarFileInfo");
    ASSERT_EQ(variables.children.size(), 1u);
    EXPECT_EQ(variables.children[0].key, L"Translation");
    ASSERT_EQ(variables.children[0].value.size(), 4u);
    const WORD *translation = (const WORD *)variables.children[0].value.data();
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1252);
}

TEST(Resources, VersionApiReadsTheStringTable)
{
    std::string path = built_run_exe();
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    char *value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904E4\\OriginalFilename", (void **)&value, &length));
    EXPECT_STREQ(value, "run.exe");
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904E4\\ProductName", (void **)&value, &length));
    EXPECT_STREQ(value, PRODUCT_NAME);
}

} // namespace
