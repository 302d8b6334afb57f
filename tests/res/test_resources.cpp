// The built run.exe as a file: its PE header and imports, and its resources
// read through the Windows API, set against the application's description
// and the icon file it names.
#include <gtest/gtest.h>

#include "support.h"
#include "tests/res/icon_files.h"

#include <algorithm>
#include <cstring>

namespace {

// Checks the built run.exe along two paths: pe_image parses the raw bytes for header fields and
// imports, while resource_file maps the file as data and reads its resources through the Windows
// API. The expected values come from the description's macros and from icon files that the test
// program carries as its own resources. The collect_ callbacks receive a vector's address through
// the enumeration's context parameter and append to it. The version block is walked by hand for
// order and raw fields, then read again through the version API. The tests share no changing
// state, so they can run in any order.
const WORD english_us = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// A PE image of either width: PE32 for x86, PE32+ for x86-64, whose
// optional headers differ in size and in where the data directories lie.
struct pe_image {
    // headers points into this buffer, so it holds only while bytes stays unchanged. A copy of a
    // loaded pe_image would still point into the original's buffer.
    std::string bytes;
    const IMAGE_NT_HEADERS32 *headers = nullptr;

    // Must return true before any other method is called, since they dereference headers without a
    // check.
    bool load(const std::string &path)
    {
        if (!read_file(path, &bytes) || bytes.size() < sizeof(IMAGE_DOS_HEADER))
            return false;
        const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)bytes.data();
        // The larger 64-bit header size is demanded for both widths, so that a later cast to
        // either layout stays within the buffer.
        if (dos->e_magic != IMAGE_DOS_SIGNATURE || (size_t)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS64) > bytes.size())
            return false;
        headers = (const IMAGE_NT_HEADERS32 *)(bytes.data() + dos->e_lfanew);
        return headers->Signature == IMAGE_NT_SIGNATURE;
    }

    // Magic is the first field of both optional headers, so it can be read through the 32-bit
    // layout before the width is known.
    bool is_pe32_plus() const { return headers->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC; }

    // The fields at the same place in both optional headers.
    WORD subsystem() const
    {
        return is_pe32_plus() ? ((const IMAGE_NT_HEADERS64 *)headers)->OptionalHeader.Subsystem
                              : headers->OptionalHeader.Subsystem;
    }

    // The directories begin 96 bytes into the PE32 optional header and 112 bytes into the PE32+
    // one, hence the cast by width. The reference points into bytes.
    const IMAGE_DATA_DIRECTORY &directory(int index) const
    {
        return is_pe32_plus() ? ((const IMAGE_NT_HEADERS64 *)headers)->OptionalHeader.DataDirectory[index]
                              : headers->OptionalHeader.DataDirectory[index];
    }

    // The file offset of a relative virtual address, through the section table.
    const char *at(DWORD rva) const
    {
        // The macro steps over the optional header by the size that the file header states, so it
        // finds the table for either width despite the 32-bit type.
        const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(headers);
        for (WORD i = 0; i < headers->FileHeader.NumberOfSections; i++, section++) {
            DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            // With a section at address 0x3000 whose data lies at file offset 0x1200, the address
            // 0x3010 gives file offset 0x1210.
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size)
                return bytes.data() + section->PointerToRawData + (rva - section->VirtualAddress);
        }
        // An address in no section ends here. For an import directory that lies in none, this
        // stops the loop of imported_dlls before its first step, and the list is empty.
        return nullptr;
    }

    std::vector<std::string> imported_dlls() const
    {
        std::vector<std::string> names;
        const IMAGE_DATA_DIRECTORY &imports = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
        const IMAGE_IMPORT_DESCRIPTOR *entry = (const IMAGE_IMPORT_DESCRIPTOR *)at(imports.VirtualAddress);
        // The descriptors carry no count; the array ends with a zeroed entry, recognised by its
        // Name of 0.
        for (; entry != nullptr && entry->Name != 0; entry++)
            names.push_back(at(entry->Name));
        return names;
    }
};

// The x86 run.exe is PE32 for 32-bit Windows; the x86-64 one PE32+.
TEST(RunExe, IsAGuiProgramOfTheDescribedArchitecture)
{
    pe_image image;
    ASSERT_TRUE(image.load(built_run_exe()));
    const bool x86_64 = std::string(PRODUCT_ARCHITECTURE) == "x86-64";
    EXPECT_EQ(image.headers->FileHeader.Machine, x86_64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(image.headers->OptionalHeader.Magic,
              x86_64 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(image.subsystem(), IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // No link time stamp: two builds of one commit are the same file.
    EXPECT_EQ(image.headers->FileHeader.TimeDateStamp, 0u);
}

// The same two system DLLs for both widths: what binds late stays late.
TEST(RunExe, ImportsOnlyWindowsSystemDlls)
{
    pe_image image;
    ASSERT_TRUE(image.load(built_run_exe()));
    std::vector<std::string> dlls = image.imported_dlls();
    // An empty list would pass through the loop below without a single check.
    ASSERT_FALSE(dlls.empty());
    char system_dir[MAX_PATH];
    GetSystemDirectoryA(system_dir, sizeof system_dir);
    for (std::string &dll : dlls) {
        // Import tables spell names in varying case, such as KERNEL32.dll, while the searches and
        // the final comparison are case-sensitive.
        std::transform(dll.begin(), dll.end(), dll.begin(), ::tolower);
        // These are runtime libraries of the compiler. The exact list at the end would refuse them
        // too, but here the message names the DLL.
        EXPECT_TRUE(dll.find("libstdc++") == std::string::npos && dll.find("libgcc") == std::string::npos &&
                    dll.find("pthread") == std::string::npos)
            << dll;
        EXPECT_TRUE(file_exists(join_path(system_dir, dll))) << dll << " is not a DLL of the system";
    }
    // The order of the imports is the linker's affair, so the comparison is made independent of
    // it.
    std::sort(dlls.begin(), dlls.end());
    EXPECT_EQ(dlls, (std::vector<std::string>{ "kernel32.dll", "msvcrt.dll" }));
}

// Holds run.exe mapped as data for the life of the object: none of its code runs and its imports
// are not resolved. If loading fails, module stays null.
struct resource_file {
    HMODULE module = nullptr;
    resource_file() { module = LoadLibraryExA(built_run_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE); }
    ~resource_file()
    {
        if (module != nullptr)
            FreeLibrary(module);
    }
    // Returns a copy, which stays usable after the module is freed. A resource that is not found
    // gives an empty string, just as one without bytes does.
    std::string data(LPCSTR type, LPCSTR name, WORD language) const
    {
        HRSRC found = FindResourceExA(module, type, name, language);
        if (found == nullptr)
            return std::string();
        HGLOBAL loaded = LoadResource(module, found);
        return std::string((const char *)LockResource(loaded), SizeofResource(module, found));
    }
};

// Keeps the type as a number. A type named by a string would enter as its pointer's value and so
// fail the comparison with the five ids.
BOOL CALLBACK collect_type(HMODULE, LPSTR type, LONG_PTR context)
{
    ((std::vector<ULONG_PTR> *)context)->push_back((ULONG_PTR)type);
    // TRUE asks for the next item; FALSE would end the enumeration after the first.
    return TRUE;
}

// A numeric id is carried in the pointer value itself and becomes text such as "#1". A real name
// is copied, since its pointer need not last beyond the callback.
BOOL CALLBACK collect_name(HMODULE, LPCSTR, LPSTR name, LONG_PTR context)
{
    ((std::vector<std::string> *)context)
        ->push_back(IS_INTRESOURCE(name) ? "#" + std::to_string((ULONG_PTR)name) : name);
    return TRUE;
}

BOOL CALLBACK collect_language(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context)
{
    ((std::vector<WORD> *)context)->push_back(language);
    return TRUE;
}

// Gives an empty list for a type the module lacks, so comparing with an expected list also detects
// a missing resource.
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
    EXPECT_EQ(types, (std::vector<ULONG_PTR>{ 3, 6, 14, 16, 24 })); // icon, string, icon group, version, manifest
    for (ULONG_PTR type : types) {
        for (const std::string &name : names_of(file.module, (LPCSTR)type)) {
            // Undoes the form that collect_name gives: "#16" becomes the id 16 again, and any
            // other text is passed as a name.
            LPCSTR resource = name[0] == '#' ? MAKEINTRESOURCEA(atoi(name.c_str() + 1)) : name.c_str();
            std::vector<WORD> languages;
            EnumResourceLanguagesA(file.module, (LPCSTR)type, resource, collect_language, (LONG_PTR)&languages);
            // A second language for the same resource would make the list longer and fail here, as
            // a wrong one would.
            EXPECT_EQ(languages, std::vector<WORD>{ english_us }) << "type " << type << " " << name;
        }
    }
}

bool is_plain_ascii(const char *text)
{
    // The cast matters where char is signed: byte 0xE9 would compare as -23 and pass for ASCII.
    for (; *text != '\0'; text++)
        if ((unsigned char)*text >= 0x80)
            return false;
    return true;
}

TEST(Resources, StringTableHoldsTheTwoMessages)
{
    resource_file file;
    char text[1024];
    wchar_t wide[1024];
    // Whole in UTF-16, whatever their characters; plain ASCII reads the
    // same through the ANSI call.
    for (const auto &message :
         { std::make_pair(IDS_CRASH_PROMPT, CRASH_PROMPT_TEXT), std::make_pair(IDS_JAVA_NEEDED, JAVA_NEEDED_TEXT) }) {
        // Returns the number of characters without the terminator, or 0 when the string is
        // missing. Building the text from that length keeps leftovers of the previous message in
        // the buffer out of the comparison.
        int length = LoadStringW(file.module, message.first, wide, 1024);
        EXPECT_EQ(std::wstring(wide, length > 0 ? (size_t)length : 0), from_utf8(message.second)) << message.first;
        if (!is_plain_ascii(message.second))
            continue;
        ASSERT_EQ(LoadStringA(file.module, message.first, text, sizeof text), (int)strlen(message.second));
        EXPECT_STREQ(text, message.second);
    }
    // One block (ids 0 to 15), and only the two ids hold a text.
    EXPECT_EQ(names_of(file.module, RT_STRING), std::vector<std::string>{ "#1" });
    // A string block has sixteen slots, and an empty one loads with length 0. A third text in this
    // block shows here; one in another block shows in the name list above.
    for (UINT id = 0; id < 16; id++)
        if (id != IDS_CRASH_PROMPT && id != IDS_JAVA_NEEDED)
            EXPECT_EQ(LoadStringA(file.module, id, text, sizeof text), 0) << id;
}

// The group's entry of an image: the icon file's directory entry, its
// offset replaced by the image's resource id.
#pragma pack(push, 2)
struct icon_group_entry {
    // The packing makes the entry 14 bytes, with id at offset 12. Default alignment would pad it
    // to 16, and each entry after the first would be read from the wrong place.
    BYTE width, height, colour_count, reserved;
    WORD planes, bit_count;
    DWORD bytes_in_resource;
    WORD id;
};
#pragma pack(pop)

// An icon file as it lies on disk: its directory and its images.
struct icon_file {
    // Stays empty when the resource is not found; count() is then 0 and whole() false, so the
    // tests stop at their first assertion.
    std::string bytes;

    // The file this test program carries under `id` (icon_files.h).
    explicit icon_file(int id)
    {
        // The null module stands for the running test program itself, not for run.exe.
        HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), RT_RCDATA);
        if (found != nullptr)
            bytes.assign((const char *)LockResource(LoadResource(nullptr, found)), SizeofResource(nullptr, found));
    }
    bool whole() const
    {
        // The directory must fit before its entries are read: six images need 6 + 16 * 6 = 102
        // bytes.
        if (bytes.size() < 6 || bytes.size() < 6 + 16 * (size_t)count())
            return false;
        // Offset and size are 32-bit values from the file, and their sum could wrap: 0xFFFFFFF0 +
        // 0x20 gives 0x10. Comparing the size with what remains avoids the sum, and testing the
        // offset first keeps the subtraction from going below zero.
        for (size_t i = 0; i < count(); i++)
            if (offset(i) > bytes.size() || size(i) > bytes.size() - offset(i))
                return false;
        return true;
    }
    const WORD *header() const { return (const WORD *)bytes.data(); }
    size_t count() const { return bytes.size() < 6 ? 0 : header()[2]; }
    // The directory entry without its offset: what the group's entry holds.
    std::string entry(size_t i) const { return bytes.substr(6 + 16 * i, 12); }
    // The size lies at byte 8 of an entry and the offset at byte 12, so for the second image at
    // file bytes 30 and 34. Neither method checks bounds, so whole() must have returned true
    // first.
    DWORD size(size_t i) const { return *(const DWORD *)(bytes.data() + 6 + 16 * i + 8); }
    DWORD offset(size_t i) const { return *(const DWORD *)(bytes.data() + 6 + 16 * i + 12); }
    std::string image(size_t i) const { return bytes.substr(offset(i), size(i)); }
};

TEST(Resources, IconGroupHoldsEveryImageOfTheDescribedIconFile)
{
    icon_file icon(DESCRIBED_ICON_FILE);
    ASSERT_TRUE(icon.whole()) << "the icon file " ICON_FILE " is not carried whole";
    ASSERT_GT(icon.count(), 0u);
    resource_file file;
    EXPECT_EQ(names_of(file.module, RT_GROUP_ICON), std::vector<std::string>{ icon_group_name() });
    std::string group = file.data(RT_GROUP_ICON, icon_group_name().c_str(), english_us);
    ASSERT_GE(group.size(), 6u);
    const WORD *header = (const WORD *)group.data();
    EXPECT_EQ(header[0], 0);
    // Type 1 marks icons; cursors use 2.
    EXPECT_EQ(header[1], 1);
    ASSERT_EQ(header[2], icon.count());
    // The group's entries are two bytes shorter than the file's, a WORD id replacing the DWORD
    // offset: six images make 6 + 6 * 14 = 90 bytes. The size is settled before the entries are
    // read through a pointer.
    ASSERT_EQ(group.size(), 6 + icon.count() * sizeof(icon_group_entry));
    const icon_group_entry *entries = (const icon_group_entry *)(group.data() + 6);
    for (size_t i = 0; i < icon.count(); i++) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        // The first 12 bytes, from the width to the image size, have the same layout in the file
        // and in the group.
        EXPECT_EQ(std::string((const char *)&entries[i], 12), icon.entry(i));
        // Images are numbered from 1 in the file's order, so the entry at index 0 refers to icon
        // resource 1.
        EXPECT_EQ(entries[i].id, i + 1);
        std::string image = file.data(RT_ICON, MAKEINTRESOURCEA(entries[i].id), english_us);
        EXPECT_EQ(entries[i].bytes_in_resource, image.size());
        EXPECT_TRUE(image == icon.image(i)) << "the image differs from the icon file's";
    }
    // Equal counts mean there is no icon resource beyond those the group lists.
    EXPECT_EQ(names_of(file.module, RT_ICON).size(), icon.count());
}

TEST(DrawnIcon, HasSixFourByThreeDibImages)
{
    icon_file icon(DRAWN_ICON_FILE);
    ASSERT_TRUE(icon.whole()) << "the drawn icon is not carried whole";
    const WORD *header = icon.header();
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[1], 1);
    ASSERT_EQ(icon.count(), 6u);
    // Widths and heights in pixels. Each fits the single byte that a directory entry has for it,
    // where 0 would stand for 256.
    const int sizes[6][2] = { { 16, 12 }, { 32, 24 }, { 46, 36 }, { 62, 48 }, { 125, 95 }, { 248, 190 } };
    for (size_t i = 0; i < 6; i++) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        // entry() returns a temporary string; naming it keeps the bytes alive for the pointer
        // below. They are 12 bytes, so the pointer's id field lies beyond them and must not be
        // read.
        std::string entry_bytes = icon.entry(i);
        const icon_group_entry *entry = (const icon_group_entry *)entry_bytes.data();
        EXPECT_EQ(entry->width, sizes[i][0]);
        EXPECT_EQ(entry->height, sizes[i][1]);
        EXPECT_EQ(entry->planes, 1);
        EXPECT_EQ(entry->bit_count, 32);
        EXPECT_EQ(entry->colour_count, 0);
        std::string image = icon.image(i);
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
        // A PNG image carries these letters at bytes 1 to 3 of its signature; a DIB starts with
        // its header size instead.
        EXPECT_NE(image.substr(1, 3), "PNG");
        const BITMAPINFOHEADER *bitmap = (const BITMAPINFOHEADER *)image.data();
        EXPECT_EQ(bitmap->biSize, sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(bitmap->biWidth, sizes[i][0]);
        // For the 16 by 12 image the header states a height of 24.
        EXPECT_EQ(bitmap->biHeight, 2 * sizes[i][1]); // colour rows and mask rows
        EXPECT_EQ(bitmap->biBitCount, 32);
        EXPECT_EQ(bitmap->biPlanes, 1);
        EXPECT_EQ(bitmap->biCompression, (DWORD)BI_RGB);
        EXPECT_EQ(bitmap->biClrUsed, 0u);
    }
}

TEST(Resources, ManifestRunsAsInvokerWithCommonControlsSix)
{
    resource_file file;
    EXPECT_EQ(names_of(file.module, RT_MANIFEST), std::vector<std::string>{ "#1" });
    std::string manifest = file.data(RT_MANIFEST, MAKEINTRESOURCEA(1), english_us);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    // An XML declaration is valid only at the very start of a document, so its position is checked
    // as well as its text.
    EXPECT_EQ(manifest.substr(0, declaration.size()), declaration);
    // Every line ends with CR LF.
    for (size_t i = 0; i < manifest.size(); i++)
        if (manifest[i] == '\n')
            EXPECT_TRUE(i > 0 && manifest[i - 1] == '\r') << "bare line feed at " << i;
    // The loop judges the line feeds that are there; a last line without one would pass it and is
    // caught here.
    EXPECT_EQ(manifest.substr(manifest.size() - 2), "\r\n");
    const char *const required[] = {
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">",
        "type=\"win32\"",
        "name=\"Microsoft.Windows.Common-Controls\"",
        "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"",
        "publicKeyToken=\"6595b64144ccf1df\"",
        "language=\"*\"",
        "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">",
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
    };
    // Each fragment is sought on its own, so their order and the layout between them are left
    // open.
    for (const char *text : required)
        EXPECT_NE(manifest.find(text), std::string::npos) << text;
}

// One node of the version block: its key, value and children.
struct version_node {
    // value holds the raw bytes of either kind of value; text is filled only for a text value that
    // is not empty.
    std::wstring key;
    std::wstring text;
    std::string value;
    std::vector<version_node> children;
};

// Rounds up to a multiple of four, counted from the start of the block: 38 becomes 40, and 40
// stays.
size_t align4(size_t offset)
{
    return (offset + 3) & ~(size_t)3;
}

// Reads the node at offset and, by recursion, all its children; *end receives the place just
// behind it, before any padding. A node is three WORDs (length, value length, type), a
// zero-terminated UTF-16 key, the value and the children, the last two starting on multiples of
// four. The data must be a whole block, as lengths are taken as they stand.
version_node parse_version_node(const std::string &data, size_t offset, size_t *end)
{
    version_node node;
    const WORD *words = (const WORD *)(data.data() + offset);
    size_t length = words[0], value_length = words[1], type = words[2];
    const wchar_t *key = (const wchar_t *)(data.data() + offset + 6);
    node.key = key;
    size_t cursor = align4(offset + 6 + (node.key.size() + 1) * 2);
    // Text values count their length in UTF-16 units, binary ones in bytes: "run" with its
    // terminator has length 4 and takes 8 bytes.
    size_t value_bytes = type == 1 ? value_length * 2 : value_length;
    node.value = data.substr(cursor, value_bytes);
    if (type == 1 && value_length > 0)
        node.text = std::wstring((const wchar_t *)(data.data() + cursor));
    cursor = align4(cursor + value_bytes);
    // Aligning can carry the cursor past the end of a node without children, hence a test for less
    // rather than for unequal.
    while (cursor < offset + length) {
        size_t child_end = 0;
        node.children.push_back(parse_version_node(data, cursor, &child_end));
        // A child's length leaves out the padding before its next sibling: an end at 150 means the
        // next node starts at 152.
        cursor = align4(child_end);
    }
    *end = offset + length;
    return node;
}

// The version block's texts are written in Windows-1252, its translation's
// code page, whatever the system's is.
std::wstring from_version_code_page(const char *text)
{
    wchar_t wide[1024];
    // The length -1 makes the call convert the terminator and count it, so the result drops one
    // character. A failed conversion returns 0, which records a test failure and yields an empty
    // text.
    int length = MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, text, -1, wide, 1024);
    EXPECT_GT(length, 0) << text;
    return length > 0 ? std::wstring(wide, length - 1) : std::wstring();
}

TEST(Resources, VersionBlockHoldsTheFieldsInOrder)
{
    resource_file file;
    EXPECT_EQ(names_of(file.module, RT_VERSION), std::vector<std::string>{ "#1" });
    std::string data = file.data(RT_VERSION, MAKEINTRESOURCEA(1), english_us);
    // The root's key of 15 characters and its terminator end at 6 + 32 = 38, so the 52-byte fixed
    // part runs from 40 to 92, where the children begin.
    ASSERT_GT(data.size(), 92u);
    size_t end = 0;
    version_node root = parse_version_node(data, 0, &end);
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    // The exact size is required before the bytes are read as the structure below.
    ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    const VS_FIXEDFILEINFO *fixed = (const VS_FIXEDFILEINFO *)root.value.data();
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD version[4] = { PRODUCT_VERSION_NUMBERS };
    EXPECT_EQ(fixed->dwFileVersionMS, version[0] << 16 | version[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, version[2] << 16 | version[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, version[0] << 16 | version[1]);
    EXPECT_EQ(fixed->dwProductVersionLS, version[2] << 16 | version[3]);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0u);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 0u);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);

    // Children are compared by position, so their order counts too, which a lookup by name through
    // the version API would not show.
    ASSERT_EQ(root.children.size(), 2u);
    const version_node &strings = root.children[0];
    EXPECT_EQ(strings.key, L"StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u);
    // The key joins language and code page in hexadecimal: 0409 is US English and 04E4 is 1252,
    // the pair that the translation holds at the end of this test.
    EXPECT_EQ(strings.children[0].key, L"040904E4");
    const std::pair<std::wstring, std::wstring> expected[] = {
        { L"Comments", L"" },
        { L"CompanyName", from_version_code_page(PRODUCT_COMPANY) },
        { L"FileDescription", from_version_code_page(PRODUCT_FILE_DESCRIPTION) },
        { L"FileVersion", from_version_code_page(PRODUCT_VERSION_TEXT) },
        { L"InternalName", L"run" },
        { L"OriginalFilename", from_version_code_page(PRODUCT_ORIGINAL_FILE_NAME) },
        { L"ProductName", from_version_code_page(PRODUCT_NAME) },
        { L"ProductVersion", from_version_code_page(PRODUCT_VERSION_TEXT) },
    };
    const std::vector<version_node> &values = strings.children[0].children;
    // Stops the test on any other count, which keeps the index of the loop within expected.
    ASSERT_EQ(values.size(), 8u);
    for (size_t i = 0; i < values.size(); i++) {
        EXPECT_EQ(values[i].key, expected[i].first) << i;
        EXPECT_EQ(values[i].text, expected[i].second) << i;
    }

    const version_node &variables = root.children[1];
    EXPECT_EQ(variables.key, L"VarFileInfo");
    ASSERT_EQ(variables.children.size(), 1u);
    EXPECT_EQ(variables.children[0].key, L"Translation");
    // Four bytes are the two WORDs of one pair: language first, then code page.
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
    // The queries set this to a place inside info, so it is usable only as long as that buffer
    // lives.
    char *value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904E4\\OriginalFilename", (void **)&value, &length));
    EXPECT_STREQ(value, PRODUCT_ORIGINAL_FILE_NAME);
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904E4\\ProductName", (void **)&value, &length));
    EXPECT_STREQ(value, PRODUCT_NAME);
}

} // namespace
