// Reads the log that the stand-ins append to.
#include "support.h"
#include "lines.h"

#include "app/app.h"

// Looks up the system's own message for the code and gives it without trailing line breaks and
// spaces, with TRACE_INSERT in the place of each "%1". A code the system has no message for gives
// an empty text.
std::string trace_system_text(DWORD code)
{
    char *text = nullptr;
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, (LPSTR)&text, 0, nullptr);
    // The system allocated the buffer, so the text is copied out before LocalFree releases it.
    std::string result = length != 0 && text != nullptr ? std::string(text, length) : "";
    if (text != nullptr)
        LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    // The search resumes where the replacement begins, so it ends only as long as TRACE_INSERT
    // itself holds no "%1".
    for (size_t at = result.find("%1"); at != std::string::npos; at = result.find("%1", at))
        result.replace(at, 2, TRACE_INSERT);
    return result;
}

// Turns each percent sign with two hex digits behind it back into one byte: "a%3Db" gives "a=b". A
// percent sign with fewer than two characters after it is kept as it stands.
static std::string unescape(const std::string &value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); i++) {
        if (value[i] == '%' && i + 2 < value.size()) {
            std::string hex = value.substr(i + 1, 2);
            out += (char)strtol(hex.c_str(), nullptr, 16);
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The first value under the key. An absent key and an empty value both give an empty text; has()
// tells them apart.
std::string log_entry::get(const std::string &key) const
{
    for (const auto &line : lines)
        if (line.first == key)
            return line.second;
    return std::string();
}

bool log_entry::has(const std::string &key) const
{
    for (const auto &line : lines)
        if (line.first == key)
            return true;
    return false;
}

// A file that cannot be read gives no lines, just like an empty one.
std::vector<std::string> lines_of(const std::string &path)
{
    std::string text;
    if (!read_file(path, &text))
        return std::vector<std::string>();
    return text_lines(text);
}

// A line in square brackets begins an entry and names its kind; the lines up to the next such line
// become its key and value pairs, in file order. "[jvm]" followed by "dll=a%3Db" gives one entry
// of kind "jvm" with "dll" set to "a=b".
std::vector<log_entry> read_log(const std::string &path)
{
    std::vector<log_entry> entries;
    for (const std::string &line : lines_of(path)) {
        if (line.empty())
            continue;
        // A line of one character cannot be both brackets, so the length minus 2 below never wraps
        // around.
        if (line.front() == '[' && line.back() == ']') {
            entries.push_back(log_entry());
            entries.back().kind = line.substr(1, line.size() - 2);
            continue;
        }
        // Lines ahead of the first bracketed one go into an entry with an empty kind.
        if (entries.empty())
            entries.push_back(log_entry());
        // Only the first equals sign divides, so a value may hold more of them. A line without one
        // becomes a key with an empty value.
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            entries.back().lines.emplace_back(line, std::string());
        else
            entries.back().lines.emplace_back(line.substr(0, equals), unescape(line.substr(equals + 1)));
    }
    return entries;
}

std::vector<log_entry> records_of_kind(const std::vector<log_entry> &log, const std::string &kind)
{
    std::vector<log_entry> found;
    for (const log_entry &entry : log)
        if (entry.kind == kind)
            found.push_back(entry);
    return found;
}

// Walks the lines itself because "call" can repeat within a record, and get() would give only the
// first.
std::vector<std::string> calls_of(const log_entry &record)
{
    std::vector<std::string> calls;
    for (const auto &line : record.lines)
        if (line.first == "call")
            calls.push_back(line.second);
    return calls;
}

// Counts up from main_arg0 and stops at the first number missing. Asking has() rather than testing
// the value keeps empty arguments.
std::vector<std::string> main_arguments_of(const log_entry &record)
{
    std::vector<std::string> arguments;
    for (size_t i = 0; record.has("main_arg" + std::to_string(i)); i++)
        arguments.push_back(record.get("main_arg" + std::to_string(i)));
    return arguments;
}

// UTF-16 units of a UTF-8 text without characters past U+FFFF.
static size_t utf16_length(const std::string &utf8)
{
    size_t units = 0;
    // Bytes of the form 10xxxxxx continue a character and are skipped: C3 A9 is two bytes but
    // counts as one unit.
    for (unsigned char byte : utf8)
        if ((byte & 0xC0) != 0x80)
            units++;
    return units;
}

// The calls expected in order, in the wording they are compared in: four to begin, three for each
// argument, one for main. Two arguments make 4 + 6 + 1 = 11 entries.
std::vector<std::string> jni_calls_up_to_main(const std::vector<std::string> &arguments)
{
    std::vector<std::string> calls = { "FindClass name=" + main_class_path_name() + " found=1",
                                       "GetStaticMethodID name=main signature=([Ljava/lang/String;)V found=1",
                                       "FindClass name=java/lang/String found=1",
                                       "NewObjectArray length=" + std::to_string(arguments.size()) };
    for (size_t i = 0; i < arguments.size(); i++) {
        calls.push_back("NewString length=" + std::to_string(utf16_length(arguments[i])) + " text=" + arguments[i]);
        calls.push_back("SetObjectArrayElement index=" + std::to_string(i));
        calls.push_back("ExceptionCheck result=0");
    }
    calls.push_back("main argc=" + std::to_string(arguments.size()));
    return calls;
}

runtime_outcome outcome_in(const std::string &log_path)
{
    runtime_outcome seen;
    std::vector<log_entry> log = read_log(log_path);
    for (const log_entry &record : records_of_kind(log, "jvm"))
        seen.loaded.push_back(comparable(record.get("dll")));
    for (const log_entry &record : records_of_kind(log, "process"))
        seen.started.push_back(comparable(record.get("exe")));
    return seen;
}
