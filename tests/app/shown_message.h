// One of run.exe's resource messages shown for real, its box answered, and
// the calls that the product made for it, in order: the ANSI or the UTF-16
// ones. For the test programs that link the fault seam.
#ifndef RUN_TEST_SHOWN_MESSAGE_H
#define RUN_TEST_SHOWN_MESSAGE_H

#include "app/app.h"
#include "fault_seam.h"
#include "support.h"

#include <string>
#include <vector>

struct shown_message {
    int button = 0;
    std::vector<std::string> calls;
    std::vector<box_seen> boxes;
};

inline shown_message show_and_answer(UINT id, const std::string &caption, UINT style, int answer)
{
    static const DWORD_PTR product_inserts[] = { (DWORD_PTR)PRODUCT_NAME };
    shown_message shown;
    box_answerer answerer(caption, { answer });
    start_call_log();
    shown.button = show_resource_message(id, product_inserts, caption.c_str(), style);
    shown.calls = logged_calls();
    answerer.stop();
    shown.boxes = answerer.seen();
    return shown;
}

#endif
