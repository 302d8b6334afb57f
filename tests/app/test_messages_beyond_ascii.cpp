// The boxes of texts beyond plain ASCII, shown for real and read back in
// UTF-16. This program carries run.exe's resources and product library made
// of a description of its own (texts_beyond_ascii.ini), whose texts hold
// German, Russian and Chinese letters and a character beyond U+FFFF; it
// runs on the fault seam, which tells the calls each box makes.
#include <gtest/gtest.h>

#include "app/app.h"
#include "fault_seam.h"
#include "support.h"
#include "shown_message.h"

namespace {

const DWORD_PTR product_inserts[] = { (DWORD_PTR)PRODUCT_NAME };

struct text_case {
    const char *label;
    UINT id;
    UINT style;
    int answer;
    // As texts_beyond_ascii.ini writes it, with the name put in for %1.
    const wchar_t *shown;
};

const text_case text_cases[] = {
    { "crash prompt", IDS_CRASH_PROMPT, CRASH_PROMPT_STYLE, IDNO,
      L"Kartenwerk wurde unerwartet beendet.\n\nMöchten Sie Kartenwerk neu starten? Перезапустить Kartenwerk? "
      L"\U0001D11E" },
    { "java needed", IDS_JAVA_NEEDED, ERROR_BOX_STYLE, IDOK,
      L"Kartenwerk benötigt Java 8 – Kartenwerk требует Java 8 – Kartenwerk 需要 Java 8 (100% «sicher»)" },
};

// True where the ANSI code page writes every character of the text, so
// that the ANSI calls would show it whole too.
bool code_page_writes(const std::wstring &text)
{
    BOOL lost = FALSE;
    int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), (int)text.size(), nullptr, 0, nullptr, &lost);
    return length > 0 && !lost;
}

TEST(ShowResourceMessage, ATextBeyondPlainAsciiIsShownWholeThroughTheUtf16Calls)
{
    for (const text_case &c : text_cases) {
        // Else the test could not tell the UTF-16 calls from the ANSI ones.
        ASSERT_FALSE(code_page_writes(c.shown)) << c.label;
        std::string caption = "C:\\apps\\beyond-ascii-" + std::to_string(GetCurrentProcessId()) + "\\run.exe";
        shown_message shown = show_and_answer(c.id, caption, c.style, c.answer);
        EXPECT_EQ(shown.button, c.answer) << c.label;
        ASSERT_EQ(shown.boxes.size(), 1u) << c.label;
        EXPECT_EQ(from_utf8(shown.boxes[0].text), c.shown) << c.label;
        EXPECT_EQ(shown.boxes[0].caption, caption) << c.label;
        EXPECT_EQ(shown.calls, (std::vector<std::string>{ "LoadStringW", "FormatMessageW", "MessageBoxW" })) << c.label;
    }
}

TEST(ShowResourceMessage, ATextBeyondPlainAsciiWithoutMemoryShowsNothingAndHoldsNothing)
{
    // The first allocation is the insert's UTF-16 form, the second the
    // caption's: whichever fails, the other is given back.
    for (int failing : { 1, 2 }) {
        std::string caption = "C:\\apps\\beyond-ascii-unshown-" + std::to_string(GetCurrentProcessId()) + "\\run.exe";
        box_answerer answerer(caption, { IDOK });
        long held = product_blocks_held();
        fail_allocation_after(failing);
        EXPECT_EQ(show_resource_message(IDS_JAVA_NEEDED, product_inserts, caption.c_str(), ERROR_BOX_STYLE), 0)
            << failing;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_OUTOFMEMORY) << failing;
        fail_allocation_after(0);
        EXPECT_EQ(product_blocks_held(), held) << failing;
        answerer.stop();
        EXPECT_TRUE(answerer.seen().empty()) << failing;
    }
}

TEST(Resources, TheStringTableHoldsEachTextBeyondPlainAsciiInUtf16)
{
    const std::pair<UINT, const wchar_t *> texts[] = {
        { IDS_CRASH_PROMPT,
          L"%1 wurde unerwartet beendet.\n\nMöchten Sie %1 neu starten? Перезапустить %1? \U0001D11E" },
        { IDS_JAVA_NEEDED, L"%1 benötigt Java 8 – %1 требует Java 8 – %1 需要 Java 8 (100%% «sicher»)" },
    };
    for (const auto &text : texts) {
        wchar_t loaded[1024];
        int length = LoadStringW(GetModuleHandleA(nullptr), text.first, loaded, 1024);
        EXPECT_EQ(std::wstring(loaded, length > 0 ? (size_t)length : 0), text.second) << text.first;
    }
}

} // namespace
