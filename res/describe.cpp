// Reads the application's description (an INI file of products/), checks
// every field against what run.exe, the runtime and the resource compiler
// can carry, and writes what the build reads of it:
//   description.h      the product's definitions, for the sources and the
//                      resource script;
//   description.cmake  the same facts for the build (the probe application,
//                      the release);
//   description.env    the same facts for the scripts (bash).
// A build-time tool for the host. A fault is told as "FILE:LINE: what is
// wrong" on stderr (the first ten, and one line that counts the rest), with
// exit code 1, and nothing is written.
//
// usage: describe DESCRIPTION OUTPUT_DIR
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../app/sizes.h"

namespace {

// The longest command line CreateProcess takes, NUL included.
const size_t command_line_limit = COMMAND_LINE_LIMIT;
// The longest form of a folder's full path in the option block: its ANSI or
// short form, in a buffer of ANSI_PATH_SIZE.
const size_t folder_path_limit = ANSI_PATH_SIZE - 1;
// The longest java.exe name the launcher puts first on the command line.
const char longest_command_name[] = "javaw.exe";
// The string table's texts are loaded into a buffer of MESSAGE_BUFFER_SIZE
// characters.
const size_t text_limit = MESSAGE_BUFFER_SIZE - 1;

// The file the build draws the logo into (make_icon.cpp), for a
// description whose icon is `drawn`: the build takes its name from here.
const char drawn_icon_file[] = "lumenta.ico";

// A file that is no description at all gives a fault on nearly every
// line: the first ones say so, and one line counts the rest.
const int shown_fault_limit = 10;

// Set by describe before its first call of fault, which puts it before the line number in each
// message.
std::string description_path;
// Counts the faults not shown as well, so it is also the verdict: read_description and describe
// test it for 0 before they go on.
int errors = 0;
int first_unshown_line = 0;

// Counts a fault and prints it while the count is within shown_fault_limit; of the rest it keeps
// just the line of the eleventh. It does not stop the run: the caller decides whether to go on, so
// that one run can tell of several faults.
void fault(int line, const std::string &what)
{
    errors++;
    if (errors <= shown_fault_limit)
        std::fprintf(stderr, "%s:%d: %s\n", description_path.c_str(), line, what.c_str());
    else if (errors == shown_fault_limit + 1)
        first_unshown_line = line;
}

// Called by main once describe has returned, when the count is final. With ten faults or fewer,
// `unshown` is 0 or negative and nothing is printed; with 13 it is 3, and the message stands on
// the line of the eleventh fault.
void count_unshown_faults()
{
    int unshown = errors - shown_fault_limit;
    if (unshown == 1)
        std::fprintf(stderr, "%s:%d: and 1 more fault, on this line (only the first %d are shown)\n",
                     description_path.c_str(), first_unshown_line, shown_fault_limit);
    else if (unshown > 1)
        std::fprintf(stderr, "%s:%d: and %d more faults, the next one on this line (only the first %d are shown)\n",
                     description_path.c_str(), first_unshown_line, unshown, shown_fault_limit);
}

// A value of a key section, trimmed, with the line that faults about it are told on. The line
// stays 0 in a field that map's [] makes for an absent key.
struct field {
    std::string value;
    int line = 0;
};

// A whole trimmed line of a list section. The reader skips blank lines before it stores one, so
// `text` holds at least one character; read_option's text.back() and the jar check's path[0] rely
// on that.
struct entry {
    std::string text;
    int line = 0;
};

// Lines of a `keys` section are split at their first =; lines of a `list` section are kept whole,
// so that an option such as -Dname=value is not taken apart.
enum class section_kind { keys, list };

// What a section may hold. The section itself must be there whatever its kind: read_description
// tells of each rule whose section is missing, while `required` and `optional` speak of keys
// alone.
struct section_rule {
    const char *name;
    section_kind kind;
    std::vector<const char *> required;
    std::vector<const char *> optional;
};

// The reader's whole grammar: a key that is not listed here is a fault. A new key needs its name
// here and code in describe that checks it and writes it out; a new section must then stand in
// every description.
const section_rule section_rules[] = {
    { "application",
      section_kind::keys,
      { "name", "company", "version", "version_text", "file_description", "original_file_name", "trace_variable",
        "icon_group" },
      { "home_folder", "icon", "architecture" } },
    { "texts", section_kind::keys, { "crash_prompt", "java_needed" }, {} },
    { "java", section_kind::keys, { "main_class" }, { "min_version" } },
    { "class_path", section_kind::list, {}, {} },
    { "options", section_kind::list, {}, {} },
};

// What read_description gathers. `keys` goes from section name to key to field, `lists` from
// section name to its lines in file order. `section_lines` holds the line of a section's first
// header, and an entry there is what makes the section count as present, even an empty one.
struct description {
    std::map<std::string, std::map<std::string, field>> keys;
    std::map<std::string, std::vector<entry>> lists;
    std::map<std::string, int> section_lines;
    int last_line = 1;
};

// Takes off blanks and tabs alone; a carriage return at the line's end has to be gone before,
// which read_description sees to.
std::string trim(const std::string &text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The rule of a section by its exact name, capitals included, or null for an unknown one. The
// pointer leads into section_rules, so it stays good for the whole run.
const section_rule *rule_of(const std::string &name)
{
    for (const section_rule &rule : section_rules)
        if (name == rule.name)
            return &rule;
    return nullptr;
}

bool is_known_key(const section_rule &rule, const std::string &key)
{
    for (const char *name : rule.required)
        if (key == name)
            return true;
    for (const char *name : rule.optional)
        if (key == name)
            return true;
    return false;
}

// Reads line by line with `current` as its state: the rule of the section it is in, or null while
// lines are to be skipped. A fault does not end the loop, so the faults of the whole file are told
// in one run, and the result is false if there was one. Values are only stored here; describe
// checks them.
bool read_description(std::istream &in, description &out)
{
    std::string raw;
    int line = 0;
    const section_rule *current = nullptr;
    std::string current_name;
    while (std::getline(in, raw)) {
        line++;
        // The file is opened as binary, so a description with Windows line ends still has its
        // carriage return here; left in, it would end every value.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        // A UTF-8 byte-order mark would otherwise stand before the first character and hide a [ or
        // a comment sign there.
        if (line == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
            raw.erase(0, 3);
        std::string text = trim(raw);
        // Tested after the trim, so an indented comment counts too. In a value, ; and # are plain
        // characters here; read_option has a rule of its own for them.
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        // Holds inside list sections too, so no jar or option can begin with [. A lone [ fails the
        // test for ], so the text has at least two characters where size() - 2 is taken.
        if (text[0] == '[') {
            if (text.back() != ']') {
                fault(line, "a section header must end with ]");
                current = nullptr;
                continue;
            }
            current_name = trim(text.substr(1, text.size() - 2));
            current = rule_of(current_name);
            if (current == nullptr) {
                fault(line, "unknown section [" + current_name + "]");
            } else if (out.section_lines.count(current_name) != 0) {
                fault(line, "section [" + current_name + "] repeated (first on line " +
                                std::to_string(out.section_lines[current_name]) + ")");
                // The lines below a repeated header are skipped, not merged into the first
                // section, which stays as it was read.
                current = nullptr;
            } else {
                out.section_lines[current_name] = line;
            }
            continue;
        }
        // After a bad header the name is set, and the lines below it are passed over in silence,
        // as the header's own fault covers them. The name is empty only until a header has been
        // accepted in form, and there a stray line is a fault of its own.
        if (current == nullptr) {
            if (current_name.empty())
                fault(line, "a line outside any section");
            continue;
        }
        if (current->kind == section_kind::list) {
            out.lists[current_name].push_back({ text, line });
            continue;
        }
        // The first = splits the line, so a value may hold more of them: "a = b=c" gives the key
        // "a" and the value "b=c". An empty value passes here; the checks in describe decide
        // whether the field may be empty.
        size_t equals = text.find('=');
        if (equals == std::string::npos) {
            fault(line, "expected key = value in [" + current_name + "]");
            continue;
        }
        std::string key = trim(text.substr(0, equals));
        std::string value = trim(text.substr(equals + 1));
        if (!is_known_key(*current, key)) {
            fault(line, "unknown key '" + key + "' in [" + current_name + "]");
            continue;
        }
        std::map<std::string, field> &fields = out.keys[current_name];
        if (fields.count(key) != 0) {
            fault(line, "key '" + key + "' repeated (first on line " + std::to_string(fields[key].line) + ")");
            continue;
        }
        fields[key] = { value, line };
    }
    out.last_line = line > 0 ? line : 1;
    // Runs after the whole file is read, as sections may come in any order. A missing section is
    // told on the last line, and its keys are then not told one by one; a missing key is told on
    // its section's header.
    for (const section_rule &rule : section_rules) {
        if (out.section_lines.count(rule.name) == 0) {
            fault(out.last_line, std::string("missing section [") + rule.name + "]");
            continue;
        }
        for (const char *key : rule.required)
            if (out.keys[rule.name].count(key) == 0)
                fault(out.section_lines[rule.name], std::string("missing key '") + key + "' in [" + rule.name + "]");
    }
    return errors == 0;
}

// ---- Characters ----

// The code point of the UTF-8 sequence at `at`, which it then passes; false
// where no character starts there: a stray or missing continuation byte, an
// overlong form, a surrogate, or a value beyond U+10FFFF.
bool next_code_point(const std::string &text, size_t &at, unsigned &code)
{
    // `at` must lie within the text. It moves only on success, which lets utf8_fault name the byte
    // where the bad sequence starts; `code` may hold a partial value after a failure.
    unsigned char lead = (unsigned char)text[at];
    int more = 0;
    unsigned least = 0;
    if (lead < 0x80) {
        code = lead;
        at++;
        return true;
    }
    // The bytes 0xC0 and 0xC1 are left out, as they could only begin overlong forms of plain
    // ASCII. `least` is the smallest value that needs the sequence's length, for the overlong test
    // below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        code = lead & 0x1F;
        more = 1;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F;
        more = 2;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        code = lead & 0x07;
        more = 3;
        least = 0x10000;
    } else {
        return false;
    }
    // The sequence must end within the text: with 3 bytes and `at` at 1, a lead that needs 2 more
    // finds 3 - 1 = 2, which is not enough, as the lead itself is one of them.
    if (text.size() - at <= (size_t)more)
        return false;
    // Each continuation byte adds six bits: for C3 A9 the lead gives 3, and (3 << 6) | 0x29 is
    // 0xE9, the letter é.
    for (int k = 1; k <= more; k++) {
        unsigned char next = (unsigned char)text[at + k];
        if ((next & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (next & 0x3F);
    }
    // The shape of the bytes does not rule out everything: E0 80 80 gives 0, below 0x800; ED A0 80
    // gives 0xD800, a surrogate; F4 90 80 80 gives 0x110000, past the last code point.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    at += 1 + more;
    return true;
}

// The fault of a description that is not UTF-8, on the line of its first
// byte that starts no UTF-8 character; empty where the whole file is UTF-8.
// Read in another encoding, every field would be told as holding a
// character that it cannot carry, which is not what is wrong.
std::string utf8_fault(const std::string &data, int &line)
{
    // Lines are counted by the newlines passed on the way, so `line` is right at the moment a bad
    // byte is met. A UTF-8 byte-order mark is a valid character and passes; read_description takes
    // it off later.
    line = 1;
    // Fewer than two bytes cannot hold a UTF-16 mark; both values are then 0 and the test below
    // does not match.
    unsigned char first = data.size() >= 2 ? (unsigned char)data[0] : 0;
    unsigned char second = data.size() >= 2 ? (unsigned char)data[1] : 0;
    if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF))
        return "the file is not UTF-8 but UTF-16 (it begins with UTF-16's byte-order mark): save it as UTF-8";
    for (size_t at = 0; at < data.size();) {
        size_t start = at;
        unsigned code = 0;
        if (!next_code_point(data, at, code)) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", (unsigned char)data[start]);
            return std::string("the file is not UTF-8: the byte ") + byte +
                   " starts no UTF-8 character (a text saved in another encoding, or no text at all): save the "
                   "description as UTF-8";
        }
        if (code == '\n')
            line++;
    }
    return "";
}

// ---- Field rules ----

bool is_printable_ascii(const std::string &text)
{
    // The loop variable is unsigned, so bytes from 0x80 on compare as large values and fail the
    // upper limit. An empty text passes; callers that need a character test for that themselves.
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

// Windows-1252, the code page of the version block: the bytes 0x80 to 0x9F
// that it assigns, as code points; the rest of 0xA0 to 0xFF is Latin-1.
const unsigned cp1252_high[32] = { 0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178 };

// The UTF-8 text in Windows-1252, or false where it is no UTF-8 or holds a
// character that the code page cannot write.
bool cp1252_of(const std::string &utf8, std::string &out)
{
    // Turns each code point into one byte. A control character is refused, a line break included.
    // After a failure `out` holds the part converted so far, which describe does not write out, as
    // the fault stops it first.
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        unsigned code = 0;
        if (!next_code_point(utf8, i, code))
            return false;
        if (code < 0x20 || code == 0x7F)
            return false;
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            out.push_back((char)code);
            continue;
        }
        // The index in the table is the byte's distance from 0x80: U+2018 stands at index 17 and
        // becomes 0x91. The zeros of unassigned bytes match nothing, as code 0 was refused above;
        // the code points U+0080 to U+009F come here too and are not found.
        int found = -1;
        for (int k = 0; k < 32; k++)
            if (cp1252_high[k] == code)
                found = k;
        if (found < 0)
            return false;
        out.push_back((char)(0x80 + found));
    }
    return true;
}

// Windows takes these names for devices whatever their extension and case, so the part before the
// first dot is compared in capitals: "con.txt" gives CON. COM and LPT count with one digit from 1
// to 9; COM10 is five characters long and passes.
bool is_reserved_device_name(const std::string &name)
{
    std::string stem = name.substr(0, name.find('.'));
    for (char &c : stem)
        c = (char)toupper((unsigned char)c);
    static const char *const devices[] = { "CON", "PRN", "AUX", "NUL" };
    for (const char *device : devices)
        if (stem == device)
            return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

// One name of a folder or file that Windows makes, in plain characters.
bool is_valid_file_name(const std::string &name)
{
    if (name.empty() || name.size() > 255 || !is_printable_ascii(name))
        return false;
    if (name.find_first_of("<>:\"/\\|?*") != std::string::npos)
        return false;
    // Windows drops blanks and dots at the end of a name, so the file made would bear another name
    // than the description says. The rule also refuses "..", which the class path check lets
    // through by a test of its own.
    if (name.back() == ' ' || name.back() == '.' || name == "." || name == "..")
        return false;
    return !is_reserved_device_name(name);
}

// Gives one part more than there are separators, empty ones included: "a..b" gives "a", "" and
// "b", and an empty text gives one empty part. The callers rely on it: a leading, trailing or
// doubled separator shows up as an empty name, which their checks refuse.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    parts.push_back(part);
    return parts;
}

// A folder below the application directory: names joined by backslashes.
bool is_valid_folder_path(const std::string &path)
{
    // is_valid_file_name refuses "..", a colon and an empty name, so the path can neither climb
    // out of the application directory nor be absolute.
    for (const std::string &name : split(path, '\\'))
        if (!is_valid_file_name(name))
            return false;
    return true;
}

// Plain ASCII letters, digits, _ and $ only, which is narrower than what Java itself allows. The
// set holds the literals true, false and null and words such as var and record beside the
// keywords, all refused in any part of the name.
bool is_java_identifier(const std::string &word)
{
    static const std::set<std::string> keywords = {
        "abstract",  "assert",   "boolean",  "break",    "byte",    "case",         "catch",     "char",       "class",
        "const",     "continue", "default",  "do",       "double",  "else",         "enum",      "extends",    "final",
        "finally",   "float",    "for",      "goto",     "if",      "implements",   "import",    "instanceof", "int",
        "interface", "long",     "native",   "new",      "package", "private",      "protected", "public",     "return",
        "short",     "static",   "strictfp", "super",    "switch",  "synchronized", "this",      "throw",      "throws",
        "transient", "try",      "void",     "volatile", "while",   "true",         "false",     "null",       "var",
        "record",    "yield",    "_"
    };
    if (word.empty() || keywords.count(word) != 0)
        return false;
    for (size_t i = 0; i < word.size(); i++) {
        char c = word[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

// A package-qualified name with dots, such as com.example.Main; a nested class is written with its
// $, which counts as a letter. An empty part, as in "com..Main", is no identifier and is refused.
bool is_java_class_name(const std::string &name)
{
    for (const std::string &word : split(name, '.'))
        if (!is_java_identifier(word))
            return false;
    return true;
}

// A text of a message box: the escapes \n and \\, and the insert %1 only.
// Any character but a control one: `out` is the text in UTF-8, `wide` in
// UTF-16, as the string table holds it.
bool read_text(const field &text, const char *key, std::string &out, std::u16string &wide)
{
    // `out` and `wide` are built side by side and must say the same: table_string writes the
    // resource text from one, c_string the program's text from the other. Every branch that adds
    // to one adds to the other.
    out.clear();
    wide.clear();
    const std::string &value = text.value;
    for (size_t i = 0; i < value.size();) {
        size_t start = i;
        unsigned code = 0;
        if (!next_code_point(value, i, code)) {
            fault(text.line, std::string(key) + ": no UTF-8");
            return false;
        }
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", code);
            fault(text.line, std::string(key) + ": a control character (" + name +
                                 "), which a box does not show: write \\n for a line break");
            return false;
        }
        // next_code_point has already moved `i` past the character, so value[i] is the byte behind
        // it; the NUL stands for the end of the value and matches no escape or insert.
        char next = i < value.size() ? value[i] : '\0';
        if (code == '\\') {
            if (next == 'n') {
                out.push_back('\n');
                wide.push_back(u'\n');
            } else if (next == '\\') {
                out.push_back('\\');
                wide.push_back(u'\\');
            } else {
                fault(text.line, std::string(key) + ": unknown escape \\" + std::string(1, next) +
                                     " (only \\n and \\\\ are known)");
                return false;
            }
            // Passes the letter behind the backslash; the backslash itself was passed when it was
            // read.
            i++;
            continue;
        }
        // The text is a format whose inserts are % and a number, so %1 must stand alone: "%12"
        // would be insert 12, and "%1!" would begin a format specification. A valid %1 falls
        // through: its % is copied below, and the 1 follows in the next round as a plain
        // character.
        if (code == '%') {
            char after = i + 1 < value.size() ? value[i + 1] : '\0';
            if (next == '%') {
                // Stays doubled in both forms, as the text is still to be formatted, and that is
                // what makes one % of the two.
                out += "%%";
                wide += u"%%";
                i++;
                continue;
            }
            if (next != '1' || (after >= '0' && after <= '9') || after == '!') {
                std::string insert = value.substr(start, next == '\0' ? 1 : (after >= '0' && after <= '9') ? 3 : 2);
                fault(text.line, std::string(key) + ": the insert " + insert +
                                     " is unknown (only %1, the product name, is known; %% writes a %)");
                return false;
            }
        }
        out.append(value, start, i - start);
        if (code < 0x10000) {
            wide.push_back((char16_t)code);
        } else {
            // The surrogate pair: for U+1F600 the rest is 0xF600, whose upper ten bits 0x3D give
            // 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            wide.push_back((char16_t)(0xD800 + ((code - 0x10000) >> 10)));
            wide.push_back((char16_t)(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
    }
    // The string table's limit holds for its UTF-16 units: a character
    // beyond U+FFFF takes two.
    if (wide.size() > text_limit) {
        fault(text.line, std::string(key) + ": " + std::to_string(wide.size()) + " characters, more than the " +
                             std::to_string(text_limit) + " that a message box's text can have");
        return false;
    }
    return true;
}

// ---- Options ----

struct option {
    std::string text;  // as the runtime reads it, the folder's placeholder left in
    std::string name;  // of a -Dname=value property; empty for any other option
    std::string value; // of a property, with ${name} and ${home_folder} put in
    // Set once the folder has passed all checks. It makes describe count the folder's path at its
    // longest in the command line, and write the option as jvm_option_folder, without a value.
    bool names_folder = false;
    int line = 0;
};

// Stays in the expanded text, unlike the other two placeholders: where the application lies is
// known only when the launcher runs.
const char app_dir_placeholder[] = "${app_dir}";

// An option passes if it equals a word of the first list or begins with a prefix of the second.
// Capitals count, and the fault in read_option repeats the accepted forms, so a change here needs
// one there.
bool is_runtime_option(const std::string &text)
{
    static const char *const exact[] = { "-ea",
                                         "-da",
                                         "-esa",
                                         "-dsa",
                                         "-enableassertions",
                                         "-disableassertions",
                                         "-enablesystemassertions",
                                         "-disablesystemassertions",
                                         "-verbose" };
    for (const char *word : exact)
        if (text == word)
            return true;
    static const char *const prefixes[] = {
        "-D",        "-X",          "-ea:",       "-da:",       "-enableassertions:", "-disableassertions:",
        "-verbose:", "-javaagent:", "-agentlib:", "-agentpath:"
    };
    for (const char *prefix : prefixes) {
        // A prefix needs something behind it: "-Dx" passes, "-D" alone does not.
        size_t length = std::string(prefix).size();
        if (text.size() > length && text.compare(0, length, prefix) == 0)
            return true;
    }
    return false;
}

// Puts in the placeholders of a value; false with a fault for an unknown one.
bool expand_placeholders(const entry &line, const std::string &text, const std::string &product_name,
                         const std::string &home_folder, std::string &out)
{
    // One pass from left to right; what is put in is not searched again, so a product name that
    // itself held ${ would stay as it is. With the name Demo, "-Dapp=${name}" becomes
    // "-Dapp=Demo". A $ without a brace is copied as it stands.
    out.clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text.compare(i, 2, "${") != 0) {
            out.push_back(text[i]);
            continue;
        }
        size_t end = text.find('}', i);
        if (end == std::string::npos) {
            fault(line.line, "a placeholder without its closing }: " + text.substr(i));
            return false;
        }
        std::string placeholder = text.substr(i, end - i + 1);
        if (placeholder == "${name}")
            out += product_name;
        else if (placeholder == "${home_folder}")
            out += home_folder;
        else if (placeholder == app_dir_placeholder)
            out += placeholder;
        else {
            fault(line.line, "unknown placeholder " + placeholder + " (known: ${app_dir}, ${name}, ${home_folder})");
            return false;
        }
        // On the closing brace; the loop's own step then goes past it.
        i = end;
    }
    return true;
}

bool read_option(const entry &line, const std::string &product_name, const std::string &home_folder,
                 std::string &folder, int &folder_line, option &out)
{
    // The checks run from the raw line to the expanded option, and the first fault ends them, so
    // `out` counts only where the result is true. `folder` and `folder_line` are the caller's and
    // last from one option to the next: that is how a second folder is noticed.
    const std::string &text = line.text;
    out.line = line.line;
    // An INI reader elsewhere may end an option at a comment; this one takes
    // the whole line, and the runtime would get the comment as part of it.
    for (const char *comment : { " ;", "\t;", " #", "\t#" }) {
        // It takes a blank or tab before the sign to make a comment, so a value with a bare
        // semicolon, such as -Dlist=a;b, passes.
        if (text.find(comment) != std::string::npos) {
            fault(line.line, "option " + text + ": a comment (" + std::string(1, comment[1]) +
                                 ") behind the option, which the runtime would take as part of it: comments "
                                 "stand on lines of their own, beginning with ; or #");
            return false;
        }
    }
    if (!is_printable_ascii(text)) {
        fault(line.line, "option " + text +
                             ": characters other than plain ASCII, which the runtime reads in the "
                             "system's code page");
        return false;
    }
    if (text.find('"') != std::string::npos) {
        fault(line.line,
              "option " + text + ": a quote, which the command line cannot carry inside the option's quotes");
        return false;
    }
    // This check and the one for quotes see the text before the placeholders are filled in. They
    // hold for the result as well because describe refuses a backslash or a quote in the name and
    // the home folder.
    if (text.back() == '\\') {
        fault(line.line, "option " + text +
                             ": a backslash at the end, which would escape the option's closing quote "
                             "on the command line");
        return false;
    }
    if (!is_runtime_option(text)) {
        fault(line.line, "option " + text +
                             ": not one that the runtime takes both in-process and on java.exe's "
                             "command line (-Dname=value, -X..., -ea, -da, -esa, -dsa, -verbose, "
                             "-javaagent:, -agentlib:, -agentpath:)");
        return false;
    }
    std::string expanded;
    if (!expand_placeholders(line, text, product_name, home_folder, expanded))
        return false;
    out.text = expanded;
    // The first = ends the name: "-Da.b=c=d" has it at index 5, which gives the name "a.b" and the
    // value "c=d". A "-Dname" without = is kept as a plain option with an empty name, so the check
    // for a property set twice passes it over.
    size_t equals = expanded.find('=');
    bool property = expanded.compare(0, 2, "-D") == 0 && equals != std::string::npos;
    if (property) {
        out.name = expanded.substr(2, equals - 2);
        out.value = expanded.substr(equals + 1);
        // The name is taken from the expanded text, so the only placeholder that can still stand
        // in it is ${app_dir}, which is meant for values alone.
        if (out.name.empty() || out.name.find(' ') != std::string::npos || out.name.find("${") != std::string::npos) {
            fault(line.line, "option " + text + ": no valid property name before the =");
            return false;
        }
        // The launcher gives the class path as this same property, so one of the description's own
        // would compete with it.
        if (out.name == "java.class.path") {
            fault(line.line, "option " + text + ": the class path is the [class_path] section's");
            return false;
        }
    }
    size_t placeholder = expanded.find(app_dir_placeholder);
    if (placeholder == std::string::npos)
        return true;
    std::string prefix = std::string(app_dir_placeholder) + "\\";
    // The value has to begin with the placeholder and a backslash, and the search from index 1
    // finds a second one further on. "-Dhome=${app_dir}\conf" passes and leaves "conf" as the
    // folder's name; "-Xlog:${app_dir}\x" is no property and fails.
    if (!property || out.value.compare(0, prefix.size(), prefix) != 0 ||
        out.value.find(app_dir_placeholder, 1) != std::string::npos) {
        fault(line.line, "option " + text +
                             ": ${app_dir} names a folder only as a property's whole value: "
                             "-Dname=${app_dir}\\FOLDER");
        return false;
    }
    std::string named = out.value.substr(prefix.size());
    if (!is_valid_folder_path(named)) {
        fault(line.line, "option " + text + ": " + named + " is no valid folder name");
        return false;
    }
    // Several options may name the same folder, written alike. A different one is refused because
    // description.h has a single APP_FOLDER_NAME for them all.
    if (!folder.empty() && named != folder) {
        fault(line.line, "option " + text + ": a second folder, " + named +
                             "; the options may name one folder of "
                             "the application directory, here " +
                             folder + " (line " + std::to_string(folder_line) + ")");
        return false;
    }
    folder = named;
    folder_line = line.line;
    out.names_folder = true;
    return true;
}

// ---- The icon ----

unsigned read16(const std::string &data, size_t at)
{
    // Icon files store numbers with the low byte first. The casts keep a byte from 0x80 on from
    // turning negative; the caller must have checked that both bytes exist.
    return (unsigned char)data[at] | ((unsigned char)data[at + 1] << 8);
}

unsigned long read32(const std::string &data, size_t at)
{
    return read16(data, at) | ((unsigned long)read16(data, at + 2) << 16);
}

// The path in full, as a maker finds the file that was looked for.
std::string full_path_of(const std::string &path)
{
    // With an error code, absolute() reports a failure instead of throwing; the path as it was
    // given is then good enough for the message. The file need not exist, which is the very case
    // this is used for.
    std::error_code failed;
    std::filesystem::path full = std::filesystem::absolute(path, failed);
    return failed ? path : full.lexically_normal().generic_string();
}

// Empty where the file is an icon file, else what is wrong with it.
std::string icon_fault(const std::string &path)
{
    // Checks the frame alone: the header, the directory and that every image lies within the file.
    // What the images hold is not looked at.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "cannot be read at " + full_path_of(path) + " (a relative path is taken from the description's folder)";
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size is tested first, as read16 does no check of its own. The header is six bytes: a
    // zero, the type, which is 1 for an icon, and the number of images.
    if (data.size() < 6 || read16(data, 0) != 0 || read16(data, 2) != 1)
        return "is not an icon file (no icon header)";
    unsigned count = read16(data, 4);
    if (count == 0)
        return "is not an icon file (no image)";
    // The directory has 16 bytes for each image, so a file with two needs at least 6 + 32 = 38
    // bytes before the first image begins.
    if (data.size() < 6 + 16 * (size_t)count)
        return "is not an icon file (its directory is cut off)";
    for (unsigned i = 0; i < count; i++) {
        size_t entry_at = 6 + 16 * (size_t)i;
        unsigned long size = read32(data, entry_at + 8);
        unsigned long offset = read32(data, entry_at + 12);
        // An image may not begin inside the header or directory: with one image the lowest offset
        // is 22. The end is tested by subtraction, since offset + size could wrap around; the test
        // of the offset before it keeps the subtraction from going below zero.
        if (size == 0 || offset < 6 + 16 * (unsigned long)count || offset > data.size() || size > data.size() - offset)
            return "is not an icon file (image " + std::to_string(i + 1) + " lies outside the file)";
    }
    return "";
}

// ---- Output ----

std::string c_string(const std::string &text)
{
    // Makes a C literal that is plain ASCII whatever bytes the text holds, so the encoding in
    // which a compiler reads description.h does not matter: the UTF-8 bytes of é come out as
    // \303\251.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\\' || c == '"')
            out += std::string("\\") + (char)c;
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c > 0x7E) {
            // Octal, so that no following character joins the escape.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        } else
            out.push_back((char)c);
    }
    return out + "\"";
}

// The string table's form of a text: the text's own C string where it is
// plain ASCII; else a UTF-16 literal, which the resource compiler would
// otherwise read in a code page of its own. Each unit beyond plain ASCII
// is a \x escape of four digits, which the resource compiler reads; before
// a hex digit the literal ends and a new one begins, as C++ would read on
// into the digit. Neither compiler takes \" inside an L"".
std::string table_string(const char *ascii_name, const std::u16string &text)
{
    // For a plain text the result is the name of the macro that already holds it, not a literal,
    // so that the text stands in description.h once.
    bool ascii = true;
    for (char16_t unit : text)
        ascii = ascii && unit < 0x80;
    if (ascii)
        return ascii_name;
    std::string out = "L\"";
    bool after_escape = false;
    for (char16_t unit : text) {
        bool literal = unit >= 0x20 && unit <= 0x7E && unit != '"' && unit != '\\';
        // The escape is ended only where the next character could be read into it: é and then "a"
        // become L"\x00e9" L"a", while é and then "z" stay in one literal. `literal` is tested
        // first, which keeps isxdigit within plain ASCII.
        if (literal && after_escape && std::isxdigit(unit))
            out += "\" L\"";
        after_escape = false;
        if (literal) {
            out.push_back((char)unit);
        } else if (unit == '\n') {
            out += "\\n";
        } else {
            // Quotes and backslashes come here too, as four-digit escapes. A character beyond
            // U+FFFF is two units and gives two escapes.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%04x", (unsigned)unit);
            out += escape;
            after_escape = true;
        }
    }
    return out + "\"";
}

// Bash expands nothing within single quotes, so ${app_dir} in an option stays as it is. A single
// quote ends the string, follows escaped, and opens it again: it's becomes 'it'\''s'.
std::string shell_string(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

// Beside the quote and the backslash, $ is escaped so that CMake does not expand ${app_dir} as a
// variable of its own, and ; so that one value is not split into two list items.
std::string cmake_string(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == ';')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string file_name_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder that a relative icon path is taken from: "." for a bare file name, and empty for a
// file in the root, where the caller's added / makes the path right again.
std::string folder_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Replaces the file. It is closed before the test, as a full disk may show only when the buffer is
// flushed. Binary mode keeps the line ends the same on every host. The folder must exist.
bool write_file(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    file.close();
    if (!file) {
        std::fprintf(stderr, "describe: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

// Works in stages, each of which relies on the one before: the encoding, the sections and keys,
// the fields, the length of the command line, and then the output. Within the field stage the
// faults are gathered, not returned one by one. The result is the exit code: 0, 1 for a fault or a
// failed read or write, 2 for a wrong call.
int describe(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: describe DESCRIPTION OUTPUT_DIR\n");
        return 2;
    }
    description_path = argv[1];
    std::string output_dir = argv[2];
    std::ifstream file(description_path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "%s:1: cannot be read\n", description_path.c_str());
        return 1;
    }
    // Read whole, as the encoding is checked over the entire file before a line of it is parsed.
    std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int utf8_fault_line = 0;
    if (std::string what = utf8_fault(data, utf8_fault_line); !what.empty()) {
        fault(utf8_fault_line, what);
        return 1;
    }
    std::istringstream in(data);
    description desc;
    if (!read_description(in, desc))
        return 1;

    // References into the maps stay good while further keys are added, as std::map does not move
    // its elements.
    std::map<std::string, field> &app = desc.keys["application"];
    std::map<std::string, field> &texts = desc.keys["texts"];
    // java.exe's command line reads a backslash before a quote as an escape
    // and a quote as the end of an argument: an option that takes ${name} or
    // ${home_folder} would lose its closing quote, or reach Java otherwise
    // than in-process.
    const char *const command_line_marks = "\\\"";
    const field &name = app["name"];
    if (name.value.empty() || !is_printable_ascii(name.value))
        fault(name.line, "name: one or more characters of plain ASCII: the boxes read it in the system's code page");
    else if (name.value.find('%') != std::string::npos)
        fault(name.line, "name: a %, which the texts of the boxes that name the product would take for an insert");
    else if (name.value.find_first_of(command_line_marks) != std::string::npos)
        fault(name.line, "name: " + name.value +
                             ": a backslash or a quote, which java.exe's command line would misread in an "
                             "option with ${name}: write the name without \\ and \"");
    // Without a home_folder the product's name serves, with its line, so a name that is fine in a
    // message box can still be refused here as a folder, for example one with a colon.
    field home_folder = app.count("home_folder") != 0 ? app["home_folder"] : name;
    if (app.count("home_folder") != 0 && home_folder.value.find_first_of(command_line_marks) != std::string::npos)
        fault(home_folder.line, "home_folder: " + home_folder.value +
                                    ": a backslash or a quote, which no folder name holds and which java.exe's "
                                    "command line would misread in an option with ${home_folder}: write one "
                                    "folder name without \\ and \"");
    else if (!is_valid_file_name(home_folder.value))
        fault(home_folder.line, (app.count("home_folder") != 0 ? "home_folder: " : "name, the default home_folder: ") +
                                    home_folder.value + " is no valid folder name");

    std::map<std::string, std::string> version_strings;
    // These three go into the version block in its code page, one byte a character, while the
    // company and the version text in description.cmake and description.env stay in UTF-8. Company
    // and file description may be empty; the version text may not.
    for (const char *key : { "company", "version_text", "file_description" }) {
        std::string encoded;
        if (!cp1252_of(app[key].value, encoded))
            fault(app[key].line, std::string(key) + ": a character that the version block's code page "
                                                    "(Windows-1252) cannot write, or no UTF-8");
        version_strings[key] = encoded;
    }
    if (app["version_text"].value.empty())
        fault(app["version_text"].line, "version_text: empty");

    // Holds four numbers whenever the form was right; description.h indexes all four, which the
    // test of `errors` before the output makes valid.
    std::vector<unsigned long> version_numbers;
    {
        const field &version = app["version"];
        std::vector<std::string> parts = split(version.value, '.');
        bool form = parts.size() == 4;
        for (const std::string &part : parts)
            form =
                form && !part.empty() && part.size() <= 10 && part.find_first_not_of("0123456789") == std::string::npos;
        if (!form) {
            fault(version.line, "version: four numbers joined by dots, such as 2.3.1.0");
        } else {
            for (const std::string &part : parts) {
                // The limit of ten digits leaves values that do not fit a 32-bit unsigned long,
                // but strtoul then gives the largest value, which is out of range as well. The
                // numbers are written from here and not from the text, so "08" reaches
                // description.h as 8 and not as a faulty octal constant.
                unsigned long number = std::strtoul(part.c_str(), nullptr, 10);
                if (number > 65535)
                    fault(version.line, "version: " + part + " is out of range (0 to 65535)");
                version_numbers.push_back(number);
            }
        }
    }
    if (!is_valid_file_name(app["original_file_name"].value))
        fault(app["original_file_name"].line,
              "original_file_name: " + app["original_file_name"].value + " is no valid file name");

    const field &trace_variable = app["trace_variable"];
    {
        bool valid =
            !trace_variable.value.empty() && !(trace_variable.value[0] >= '0' && trace_variable.value[0] <= '9');
        for (char c : trace_variable.value)
            valid = valid && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
        if (!valid)
            fault(trace_variable.line, "trace_variable: " + trace_variable.value +
                                           " is no environment variable name (letters, digits and _)");
    }

    const field &icon_group = app["icon_group"];
    {
        // The group's name goes into description.h without quotes, as a bare word for the resource
        // script, hence the narrow set of characters.
        bool valid = !icon_group.value.empty() && icon_group.value.size() <= 64 &&
                     !(icon_group.value[0] >= '0' && icon_group.value[0] <= '9');
        for (char c : icon_group.value)
            valid = valid && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        if (!valid)
            fault(icon_group.line, "icon_group: " + icon_group.value +
                                       " is no resource name (capital letters, digits and _, not first a digit)");
    }
    std::string icon_path;
    // Without an icon, or with "drawn", icon_path stays empty; ICON_FILE is then the drawn icon's
    // name, and the scripts see an empty `icon` fact.
    if (app.count("icon") != 0 && app["icon"].value != "drawn") {
        const field &icon = app["icon"];
        icon_path = icon.value;
        if (icon_path.empty() || icon_path[0] != '/')
            icon_path = folder_of(description_path) + "/" + icon_path;
        if (icon.value.find_first_of("\"\\") != std::string::npos)
            fault(icon.line, "icon: " + icon.value + ": a quote or backslash (write the path with /)");
        else if (std::string what = icon_fault(icon_path); !what.empty())
            fault(icon.line, "icon: " + icon.value + " " + what);
    }

    std::string crash_prompt, java_needed;
    std::u16string crash_prompt_wide, java_needed_wide;
    // The results can be ignored here: a failure has been told through fault, and the test of
    // `errors` further down stops before the texts are used.
    read_text(texts["crash_prompt"], "crash_prompt", crash_prompt, crash_prompt_wide);
    read_text(texts["java_needed"], "java_needed", java_needed, java_needed_wide);

    // The processor run.exe is built for: the default, 32-bit x86, or x86-64.
    std::string architecture = "x86";
    if (app.count("architecture") != 0) {
        const field &given = app["architecture"];
        if (given.value == "x86" || given.value == "x86-64")
            architecture = given.value;
        else
            fault(given.line, "architecture: " + given.value + " is none that run.exe is built for (x86 or x86-64)");
    }

    const field &main_class = desc.keys["java"]["main_class"];
    if (!is_java_class_name(main_class.value))
        fault(main_class.line, "main_class: " + main_class.value + " is no Java class name");
    // The oldest Java feature version that may run the application; 0, the
    // default, has run.exe take any runtime without reading its version.
    std::string min_version = "0";
    if (desc.keys["java"].count("min_version") != 0) {
        const field &given = desc.keys["java"]["min_version"];
        min_version = given.value;
        // "8" and "17" pass; "0", "08" and "100" do not. The text is written unquoted as a number
        // into description.h, where a leading zero would make it octal.
        bool valid = !min_version.empty() && min_version.size() <= 2 && min_version[0] >= '1' &&
                     min_version[0] <= '9' && min_version.find_first_not_of("0123456789") == std::string::npos;
        const std::string rule = "a whole number from 1 to 99, the Java feature version (8 for Java 1.8)";
        if (!valid)
            fault(given.line, min_version.empty() ? "min_version: empty; it is " + rule
                                                  : "min_version: " + min_version + " is not " + rule);
    }

    const std::vector<entry> &jars = desc.lists["class_path"];
    std::map<std::string, int> jar_lines;
    // Each jar counts with one character more, for the separator behind it; for the last jar that
    // is the blank after the class path.
    size_t class_path_length = 0;
    if (jars.empty())
        fault(desc.section_lines["class_path"], "the class path names no jar");
    for (const entry &jar : jars) {
        const std::string &path = jar.text;
        // Covers a path from the root and one with a drive letter, "C:lib" included.
        if (path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':')) {
            fault(jar.line, "jar " + path + ": absolute; a jar is named relative to the application directory");
            continue;
        }
        if (!is_printable_ascii(path) || path.find_first_of(" ;\"*?<>|:") != std::string::npos) {
            fault(jar.line, "jar " + path +
                                ": a character that the class path cannot carry unquoted "
                                "(plain ASCII without blanks and ; \" * ? < > | :)");
            continue;
        }
        bool names = true;
        // Both slashes separate names here. Other than in the options' folder, ".." is allowed, so
        // a jar may lie beside the application directory; "." and empty names are refused.
        for (const std::string &part : split(path, '\\'))
            for (const std::string &name_part : split(part, '/'))
                names = names && (name_part == ".." || is_valid_file_name(name_part));
        if (!names) {
            fault(jar.line, "jar " + path + ": no valid path of a file");
            continue;
        }
        if (jar_lines.count(path) != 0) {
            fault(jar.line, "jar " + path + " repeated (first on line " + std::to_string(jar_lines[path]) + ")");
            continue;
        }
        jar_lines[path] = jar.line;
        class_path_length += path.size() + 1;
    }

    std::vector<option> options;
    std::string folder;
    int folder_line = 0;
    std::map<std::string, int> property_lines;
    for (const entry &line : desc.lists["options"]) {
        option parsed;
        if (!read_option(line, name.value, home_folder.value, folder, folder_line, parsed))
            continue;
        // Of a property set twice the runtime would keep one value, so the second is refused.
        // Other options have no name here and may repeat.
        if (!parsed.name.empty()) {
            if (property_lines.count(parsed.name) != 0) {
                fault(line.line, "property " + parsed.name + " set twice (first on line " +
                                     std::to_string(property_lines[parsed.name]) + ")");
                continue;
            }
            property_lines[parsed.name] = line.line;
        }
        options.push_back(parsed);
    }

    // The gate for all that follows: beyond it every field has passed its checks, so the output is
    // written without further tests.
    if (errors != 0)
        return 1;

    // The separate start's command line at its longest without arguments:
    // the command name, the class path, each option in quotes with the
    // folder's path at its longest, and the main class.
    size_t command_line = std::string(longest_command_name).size() + 1;
    command_line += std::string("-Djava.class.path=").size() + class_path_length;
    for (const option &parsed : options) {
        // Two quotes around the option and the blank behind it.
        size_t length = parsed.text.size() + 3;
        // The text's length already counts the placeholder, the backslash and the folder's name;
        // they are taken off, and the longest path of the whole folder is put in their place.
        if (parsed.names_folder)
            length += folder_path_limit - std::string(app_dir_placeholder).size() - 1 - folder.size();
        command_line += length;
    }
    // The extra character is the closing NUL, which the limit includes, so a line of exactly the
    // limit still fits.
    command_line += main_class.value.size() + 1;
    if (command_line > command_line_limit) {
        int line = desc.section_lines["options"];
        fault(line, "the class path, the options and the main class take up to " + std::to_string(command_line) +
                        " characters of java.exe's command line, more than the " + std::to_string(command_line_limit) +
                        " it can have");
        return 1;
    }

    // ---- description.h ----
    std::ostringstream header;
    header << "// The application's description (" << file_name_of(description_path)
           << "), as the sources and the resource\n// script read it. Made by the build; not to be edited.\n";
    header << "#define PRODUCT_NAME " << c_string(name.value) << "\n";
    header << "#define PRODUCT_ARCHITECTURE " << c_string(architecture) << "\n";
    header << "#define PRODUCT_HOME_FOLDER " << c_string(home_folder.value) << "\n";
    // From the Windows-1252 form: é is the one byte \351 here, where the message texts below carry
    // its two UTF-8 bytes.
    header << "#define PRODUCT_COMPANY " << c_string(version_strings["company"]) << "\n";
    header << "#define PRODUCT_VERSION_NUMBERS " << version_numbers[0] << ", " << version_numbers[1] << ", "
           << version_numbers[2] << ", " << version_numbers[3] << "\n";
    header << "#define PRODUCT_VERSION_TEXT " << c_string(version_strings["version_text"]) << "\n";
    header << "#define PRODUCT_FILE_DESCRIPTION " << c_string(version_strings["file_description"]) << "\n";
    header << "#define PRODUCT_ORIGINAL_FILE_NAME " << c_string(app["original_file_name"].value) << "\n";
    header << "#define TRACE_VARIABLE " << c_string(trace_variable.value) << "\n";
    header << "#define ICON_GROUP_NAME " << icon_group.value << "\n";
    header << "#define ICON_FILE " << c_string(icon_path.empty() ? drawn_icon_file : icon_path) << "\n";
    header << "#define CRASH_PROMPT_TEXT " << c_string(crash_prompt) << "\n";
    header << "#define JAVA_NEEDED_TEXT " << c_string(java_needed) << "\n";
    header << "#define CRASH_PROMPT_TABLE_TEXT " << table_string("CRASH_PROMPT_TEXT", crash_prompt_wide) << "\n";
    header << "#define JAVA_NEEDED_TABLE_TEXT " << table_string("JAVA_NEEDED_TEXT", java_needed_wide) << "\n";
    header << "#define MAIN_CLASS_NAME " << c_string(main_class.value) << "\n";
    header << "#define JAVA_MIN_VERSION " << min_version << "\n";
    // The items of an initializer without a comma at the end; there is at least one, as an empty
    // class path was a fault.
    header << "#define CLASS_PATH_JARS";
    for (size_t i = 0; i < jars.size(); i++)
        header << (i == 0 ? " " : ", ") << c_string(jars[i].text);
    header << "\n";
    header << "#define APP_FOLDER_NAME " << c_string(folder) << "\n";
    // Each entry with its comma, so that a description without options
    // makes an empty table; its kind as java/jvm_option.h names them.
    header << "#define JVM_OPTION_TABLE";
    for (size_t i = 0; i < options.size(); i++) {
        const option &parsed = options[i];
        header << " ";
        // The order of the tests matters: an empty name marks a plain option, and of the
        // properties left, one that names the folder gets NULL, as its value can be formed only
        // when the launcher runs.
        if (parsed.name.empty())
            header << "{ jvm_option_plain, " << c_string(parsed.text) << ", NULL }";
        else if (parsed.names_folder)
            header << "{ jvm_option_folder, " << c_string(parsed.name) << ", NULL }";
        else
            header << "{ jvm_option_property, " << c_string(parsed.name) << ", " << c_string(parsed.value) << " }";
        header << ",";
    }
    header << "\n";

    // ---- description.cmake and description.env ----
    std::vector<std::string> jar_texts;
    for (const entry &jar : jars)
        jar_texts.push_back(jar.text);
    std::vector<std::string> option_texts;
    for (const option &parsed : options)
        option_texts.push_back(parsed.text);
    // One fact for both the build and the scripts. `list` changes the shell form alone, to an
    // array in parentheses; CMake's set makes a list of several values by itself.
    struct fact {
        const char *name;
        std::vector<std::string> values;
        bool list;
    };
    const fact facts[] = {
        { "name", { name.value }, false },
        { "architecture", { architecture }, false },
        { "home_folder", { home_folder.value }, false },
        { "company", { app["company"].value }, false },
        { "version", { app["version"].value }, false },
        { "version_text", { app["version_text"].value }, false },
        { "trace_variable", { trace_variable.value }, false },
        { "icon_group", { icon_group.value }, false },
        { "icon", { icon_path }, false },
        { "drawn_icon", { drawn_icon_file }, false },
        { "main_class", { main_class.value }, false },
        { "min_version", { min_version }, false },
        { "folder", { folder }, false },
        { "jars", jar_texts, true },
        { "options", option_texts, true },
    };
    std::ostringstream cmake, env;
    cmake << "# The application's description (" << file_name_of(description_path) << "), for the build.\n";
    env << "# The application's description (" << file_name_of(description_path) << "), for the scripts.\n";
    // Writes each fact twice: the name Demo becomes set(APP_NAME "Demo") and app_name='Demo'.
    // Without options the results are set(APP_OPTIONS), which leaves the CMake variable unset, and
    // app_options=(), an empty array.
    for (const fact &f : facts) {
        std::string upper = f.name;
        for (char &c : upper)
            c = (char)toupper((unsigned char)c);
        cmake << "set(APP_" << upper;
        env << "app_" << f.name << "=" << (f.list ? "(" : "");
        for (size_t i = 0; i < f.values.size(); i++) {
            cmake << " " << cmake_string(f.values[i]);
            env << (i == 0 ? "" : " ") << shell_string(f.values[i]);
        }
        cmake << ")\n";
        env << (f.list ? ")" : "") << "\n";
    }

    // The one place that writes, reached after the last check. The first file that fails ends the
    // chain, and the files after it are not tried.
    if (!write_file(output_dir + "/description.h", header.str()) ||
        !write_file(output_dir + "/description.cmake", cmake.str()) ||
        !write_file(output_dir + "/description.env", env.str()))
        return 1;
    return 0;
}

// The count of unshown faults is printed here and not in describe, so that it follows every one of
// describe's returns.
int main(int argc, char **argv)
{
    int status = describe(argc, argv);
    count_unshown_faults();
    return status;
}
