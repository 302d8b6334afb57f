// box_answer CAPTION BUTTON [HOLD_FILE]: waits for a message box with that
// caption, prints its text and buttons in UTF-8, and presses BUTTON (yes,
// no or ok), once HOLD_FILE exists when one is named. Used by the demo,
// which shows a person what run.exe shows. The caption may hold any
// characters: it is read from the command line in UTF-16.
#include "support.h"

#include <shellapi.h>

#include <cstdio>
#include <cstring>

int main()
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) {
        fprintf(stderr, "usage: box_answer CAPTION yes|no|ok [HOLD_FILE]\n");
        return 2;
    }
    std::wstring answer = argv[2];
    int button = answer == L"yes" ? IDYES : answer == L"no" ? IDNO : IDOK;
    // The hold file is tested through the ANSI calls.
    char hold[4 * MAX_PATH] = "";
    if (argc > 3)
        WideCharToMultiByte(CP_ACP, 0, argv[3], -1, hold, sizeof hold, nullptr, nullptr);
    box_answerer answerer(std::wstring(argv[1]), { button }, hold);
    if (!answerer.wait_for(1, 60000)) {
        fprintf(stderr, "box_answer: no box came\n");
        return 1;
    }
    box_seen box = answerer.seen()[0];
    printf("caption: %s\ntext:\n%s\nbuttons:", box.caption.c_str(), box.text.c_str());
    for (int id : box.buttons)
        printf(" %s%s",
               id == IDYES  ? "Yes"
               : id == IDNO ? "No"
               : id == IDOK ? "OK"
                            : "?",
               id == box.default_button ? " (default)" : "");
    printf("\n");
    fflush(stdout);
    // The box goes once it has been pressed.
    for (int i = 0; i < 6000 && FindWindowW(L"#32770", argv[1]) != nullptr; i++)
        Sleep(10);
    answerer.stop();
    LocalFree(argv);
    return 0;
}
