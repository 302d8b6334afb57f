// box_answer CAPTION BUTTON [HOLD_FILE]: waits for a message box with that
// caption, prints its text and buttons, and presses BUTTON (yes, no or ok),
// once HOLD_FILE exists when one is named. Used by the demo, which shows a
// person what run.exe shows.
#include "support.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: box_answer CAPTION yes|no|ok [HOLD_FILE]\n");
        return 2;
    }
    int button = strcmp(argv[2], "yes") == 0 ? IDYES : strcmp(argv[2], "no") == 0 ? IDNO : IDOK;
    box_answerer answerer(argv[1], { button }, argc > 3 ? argv[3] : "");
    if (!answerer.wait_for(1, 60000)) {
        fprintf(stderr, "box_answer: no box came\n");
        return 1;
    }
    box_seen box = answerer.seen()[0];
    printf("caption: %s\ntext:\n%s\nbuttons:", box.caption.c_str(), box.text.c_str());
    for (int id : box.buttons)
        printf(" %s%s", id == IDYES ? "Yes" : id == IDNO ? "No" : id == IDOK ? "OK" : "?", id == box.default_button ? " (default)" : "");
    printf("\n");
    fflush(stdout);
    // The box goes once it has been pressed.
    for (int i = 0; i < 6000 && FindWindowA("#32770", argv[1]) != nullptr; i++)
        Sleep(10);
    answerer.stop();
    return 0;
}
