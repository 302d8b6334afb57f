// The message boxes, shown for real and answered by the box helper. This
// program carries run.exe's resources, so its string table is the product's;
// it runs on the fault seam, which tells the calls each box makes.
#include <gtest/gtest.h>

#include "app/app.h"
#include "fault_seam.h"
#include "support.h"
#include "shown_message.h"

namespace {

// Checks what the message functions put on screen and which button they report. Each test makes a
// caption, gives it to a box_answerer together with the buttons to press, and only then calls the
// function under test, since the answerer must be in place before a box waits for an answer.
// Afterwards seen() gives the boxes to compare, or an empty list where no box may appear.
const DWORD_PTR product_inserts[] = { (DWORD_PTR)PRODUCT_NAME };

// The label keeps the tests apart and the process id keeps parallel runs apart, as in
// C:\apps\java-needed-1234\run.exe.
std::string unique_caption(const char *label)
{
    return std::string("C:\\apps\\") + label + "-" + std::to_string(GetCurrentProcessId()) + "\\run.exe";
}

TEST(ShowResourceMessage, CrashPromptIsAYesNoWarningWithYesAsDefault)
{
    // Both answers are tried, so a function that returned a fixed button would fail.
    for (int answer : { IDYES, IDNO }) {
        std::string caption = unique_caption("crash-prompt");
        box_answerer answerer(caption, { answer });
        int button = show_resource_message(IDS_CRASH_PROMPT, product_inserts, caption.c_str(), CRASH_PROMPT_STYLE);
        EXPECT_EQ(button, answer);
        std::vector<box_seen> boxes = answerer.seen();
        ASSERT_EQ(boxes.size(), 1u);
        expect_crash_prompt(boxes[0], caption);
    }
}

TEST(ShowResourceMessage, JavaNeededIsAnErrorWithOneOkButton)
{
    std::string caption = unique_caption("java-needed");
    box_answerer answerer(caption, { IDOK });
    EXPECT_EQ(show_resource_message(IDS_JAVA_NEEDED, product_inserts, caption.c_str(), ERROR_BOX_STYLE), IDOK);
    std::vector<box_seen> boxes = answerer.seen();
    // ASSERT rather than EXPECT: it leaves the test before boxes[0] is read from an empty list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, java_needed_text);
    EXPECT_EQ(boxes[0].buttons, (std::vector<int>{ IDOK }));
    EXPECT_EQ(boxes[0].icon, "error");
}

bool is_plain_ascii(const char *text)
{
    for (; *text != '\0'; text++)
        if ((unsigned char)*text >= 0x80)
            return false;
    return true;
}

TEST(ShowResourceMessage, EachTextGoesThroughTheCallsOfItsCharacters)
{
    // Plain ASCII through the ANSI calls, as it always went; a text beyond
    // it (test_messages_beyond_ascii.cpp shows such texts) through UTF-16.
    struct text_case {
        const char *label;
        UINT id;
        const char *text;
        const char *shown;
        UINT style;
        int answer;
    };
    const text_case cases[] = {
        { "crash prompt", IDS_CRASH_PROMPT, CRASH_PROMPT_TEXT, crash_prompt_text, CRASH_PROMPT_STYLE, IDNO },
        { "java needed", IDS_JAVA_NEEDED, JAVA_NEEDED_TEXT, java_needed_text, ERROR_BOX_STYLE, IDOK },
    };
    const std::vector<std::string> ansi_calls{ "LoadStringA", "FormatMessageA", "MessageBoxA" };
    const std::vector<std::string> wide_calls{ "LoadStringW", "FormatMessageW", "MessageBoxW" };
    for (const text_case &c : cases) {
        shown_message shown = show_and_answer(c.id, unique_caption("calls"), c.style, c.answer);
        EXPECT_EQ(shown.button, c.answer) << c.label;
        ASSERT_EQ(shown.boxes.size(), 1u) << c.label;
        EXPECT_EQ(shown.boxes[0].text, c.shown) << c.label;
        EXPECT_EQ(shown.calls, is_plain_ascii(c.text) ? ansi_calls : wide_calls) << c.label;
    }
}

TEST(ShowResourceMessage, UnknownIdShowsNothingAndGivesZero)
{
    std::string caption = unique_caption("unknown-id");
    box_answerer answerer(caption, { IDOK });
    // The expected 0 is no button's id, so it cannot be mistaken for an answer. One answerer spans
    // all four calls.
    for (UINT id : { 0u, 1u, 4u, 999u })
        EXPECT_EQ(show_resource_message(id, product_inserts, caption.c_str(), ERROR_BOX_STYLE), 0) << id;
    EXPECT_TRUE(answerer.seen().empty());
}

// Fetches the expected text straight from Windows, so the tests hold in any display language.
// FormatMessageA allocates the buffer, which LocalFree releases; if there is no text, the pointer
// stays null and the result is empty.
std::string system_text(DWORD code)
{
    char *text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, LANG_USER_DEFAULT, (LPSTR)&text, 0, nullptr);
    std::string result = text != nullptr ? text : "";
    LocalFree(text);
    return result;
}

TEST(ShowErrorMessage, ShowsTheSystemsTextForTheCode)
{
    // 193 reads "%1 is not a valid Win32 application.": its insert must
    // stand as it is, with nothing to fill it from.
    for (DWORD code : { (DWORD)ERROR_FILE_NOT_FOUND, (DWORD)ERROR_BAD_EXE_FORMAT, (DWORD)ERROR_ACCESS_DENIED }) {
        std::string expected = system_text(code);
        ASSERT_FALSE(expected.empty()) << code;
        std::string caption = unique_caption("error-box");
        box_answerer answerer(caption, { IDOK });
        show_error_message(code, caption.c_str());
        std::vector<box_seen> boxes = answerer.seen();
        ASSERT_EQ(boxes.size(), 1u) << code;
        EXPECT_EQ(boxes[0].text, lf_lines(utf8_of(to_wide(expected)))) << code;
        EXPECT_EQ(boxes[0].buttons, (std::vector<int>{ IDOK }));
        EXPECT_EQ(boxes[0].icon, "error");
    }
    EXPECT_NE(system_text(ERROR_BAD_EXE_FORMAT).find("%1"), std::string::npos);
}

TEST(ShowErrorMessage, ACodeWithoutSystemTextShowsNothing)
{
    std::string caption = unique_caption("no-text");
    box_answerer answerer(caption, { IDOK });
    // Establishes first that the system has no text for this code, so that the missing box can be
    // put down to that.
    ASSERT_TRUE(system_text(0x2000BEEF).empty());
    show_error_message(0x2000BEEF, caption.c_str());
    EXPECT_TRUE(answerer.seen().empty());
}

} // namespace
