// Finds message boxes by their caption, reads them and presses a button,
// from a thread of the test program, as a user would.
#include "support.h"

#include <gtest/gtest.h>

namespace {

// A resource text as its box shows it: each %1 the product name, %% a %.
// Made at compile time, so that no test's static data can find it unmade.
template <size_t size> struct shown_text {
    char text[size];
};

constexpr size_t shown_length(const char *format)
{
    size_t length = 0;
    for (size_t i = 0; format[i] != '\0'; i++) {
        if (format[i] == '%' && format[i + 1] == '1') {
            length += sizeof PRODUCT_NAME - 1;
            i++;
        } else {
            if (format[i] == '%' && format[i + 1] == '%')
                i++;
            length++;
        }
    }
    return length;
}

template <size_t size> constexpr shown_text<size> shown(const char *format)
{
    shown_text<size> shown{};
    const char name[] = PRODUCT_NAME;
    size_t at = 0;
    for (size_t i = 0; format[i] != '\0'; i++) {
        if (format[i] == '%' && format[i + 1] == '1') {
            for (size_t k = 0; name[k] != '\0'; k++)
                shown.text[at++] = name[k];
            i++;
        } else {
            if (format[i] == '%' && format[i + 1] == '%')
                i++;
            shown.text[at++] = format[i];
        }
    }
    return shown;
}

constexpr auto crash_prompt = shown<shown_length(CRASH_PROMPT_TEXT) + 1>(CRASH_PROMPT_TEXT);
constexpr auto java_needed = shown<shown_length(JAVA_NEEDED_TEXT) + 1>(JAVA_NEEDED_TEXT);

} // namespace

const char *const crash_prompt_text = crash_prompt.text;
const char *const java_needed_text = java_needed.text;

std::string lf_lines(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

namespace {

// In the ANSI code page, or in UTF-8 for a box found by a caption in UTF-16.
std::string window_text(HWND window, bool in_utf8)
{
    if (in_utf8) {
        wchar_t text[4096];
        LRESULT length = SendMessageW(window, WM_GETTEXT, sizeof text / sizeof text[0], (LPARAM)text);
        return utf8_of(std::wstring(text, length > 0 ? (size_t)length : 0));
    }
    char text[4096];
    LRESULT length = SendMessageA(window, WM_GETTEXT, sizeof text, (LPARAM)text);
    return std::string(text, length > 0 ? (size_t)length : 0);
}

struct child_scan {
    std::vector<int> buttons;
    int default_button = 0;
    HICON icon = nullptr;
};

BOOL CALLBACK scan_child(HWND child, LPARAM context)
{
    child_scan *scan = (child_scan *)context;
    char class_name[64];
    GetClassNameA(child, class_name, sizeof class_name);
    if (lstrcmpiA(class_name, "Button") == 0 && IsWindowVisible(child)) {
        scan->buttons.push_back(GetDlgCtrlID(child));
        if ((GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            scan->default_button = GetDlgCtrlID(child);
    }
    if (lstrcmpiA(class_name, "Static") == 0) {
        HICON icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
        if (icon != nullptr)
            scan->icon = icon;
    }
    return TRUE;
}

std::string icon_name(HICON icon)
{
    if (icon == nullptr)
        return "";
    if (icon == LoadIcon(nullptr, IDI_WARNING))
        return "warning";
    if (icon == LoadIcon(nullptr, IDI_ERROR))
        return "error";
    if (icon == LoadIcon(nullptr, IDI_INFORMATION))
        return "information";
    if (icon == LoadIcon(nullptr, IDI_QUESTION))
        return "question";
    return "other";
}

box_seen read_box(HWND box, const std::string &caption, bool in_utf8)
{
    box_seen seen;
    // The box's own caption, not the one it was found by.
    seen.caption = window_text(box, in_utf8);
    (void)caption;
    HWND text = GetDlgItem(box, 0xFFFF);
    // Read in UTF-16, so that a text beyond the code page comes whole. The
    // platform's formatting writes each line break as CR LF; the user reads
    // lines either way.
    if (text != nullptr)
        seen.text = lf_lines(window_text(text, true));
    child_scan scan;
    EnumChildWindows(box, scan_child, (LPARAM)&scan);
    seen.buttons = scan.buttons;
    seen.icon = icon_name(scan.icon);
    seen.default_button = scan.default_button;
    GetWindowThreadProcessId(box, &seen.process_id);
    return seen;
}

// The button that closes a box without the planned one and asks for the
// least: No, Cancel, OK, or else the first there is.
int closing_button(const box_seen &seen)
{
    for (int id : { IDNO, IDCANCEL, IDOK })
        for (int present : seen.buttons)
            if (present == id)
                return id;
    return seen.buttons.empty() ? 0 : seen.buttons[0];
}

} // namespace

box_answerer::box_answerer(const std::string &box_caption, std::vector<int> box_answers, const std::string &hold)
    : caption(box_caption), answers(std::move(box_answers)), hold_until(hold)
{
    wide_caption = to_wide(caption);
    watch();
}

box_answerer::box_answerer(const std::wstring &box_caption, std::vector<int> box_answers, const std::string &hold)
    : caption(utf8_of(box_caption)), answers(std::move(box_answers)), hold_until(hold), wide_caption(box_caption),
      in_utf8(true)
{
    watch();
}

void box_answerer::watch()
{
    watcher = std::thread([this]() {
        HWND answered = nullptr;
        int answer = 0;
        while (!stopping) {
            HWND box = FindWindowW(L"#32770", wide_caption.c_str());
            if (box == nullptr || !IsWindowVisible(box)) {
                Sleep(10);
                continue;
            }
            if (box != answered) {
                // A box still being built has no text or no button yet.
                HWND text = GetDlgItem(box, 0xFFFF);
                box_seen seen = read_box(box, caption, in_utf8);
                if (text == nullptr || window_text(text, in_utf8).empty() || seen.buttons.empty()) {
                    Sleep(10);
                    continue;
                }
                std::lock_guard<std::mutex> guard(lock);
                size_t index = boxes.size();
                answer = answers.empty() ? IDOK : answers[index < answers.size() ? index : answers.size() - 1];
                HWND planned = GetDlgItem(box, answer);
                if (planned == nullptr || !IsWindowVisible(planned)) {
                    unplanned.push_back("a box \"" + seen.caption + "\" saying \"" + seen.text + "\" has no button " +
                                        std::to_string(answer));
                    answer = closing_button(seen);
                }
                // Recorded before the press, so that whoever the box returns
                // to finds it in the list.
                seen.pressed = answer;
                boxes.push_back(seen);
                answered = box;
            }
            if (!hold_until.empty())
                wait_for_file(hold_until);
            HWND button = GetDlgItem(box, answer);
            if (button != nullptr)
                SendMessageA(button, BM_CLICK, 0, 0);
            // Wait for the box to go; one that stays is pressed again.
            for (int i = 0; i < 200 && IsWindow(box) && IsWindowVisible(box); i++)
                Sleep(10);
        }
    });
}

box_answerer::~box_answerer()
{
    stop();
}

void box_answerer::stop()
{
    stopping = true;
    if (watcher.joinable())
        watcher.join();
    std::lock_guard<std::mutex> guard(lock);
    for (const std::string &box : unplanned)
        ADD_FAILURE() << box;
    unplanned.clear();
}

bool box_answerer::wait_for(size_t count, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (boxes.size() >= count)
                return true;
        }
        if (GetTickCount() - start > timeout_ms)
            return false;
        Sleep(10);
    }
}

std::vector<box_seen> box_answerer::seen()
{
    std::lock_guard<std::mutex> guard(lock);
    return boxes;
}

void expect_crash_prompt(const box_seen &box, const std::string &caption)
{
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.text, crash_prompt_text);
    EXPECT_EQ(box.buttons, (std::vector<int>{ IDYES, IDNO }));
    EXPECT_EQ(box.default_button, IDYES);
    // The system's icons are told apart by handle, which only the process
    // that shows the box shares.
    if (box.process_id == GetCurrentProcessId())
        EXPECT_EQ(box.icon, "warning");
}
