// The steps of the roles that the tests call one by one, beside what the
// roles call of each other (app.h): the product itself calls these only
// within the file that defines them.
#ifndef RUN_APP_TESTED_H
#define RUN_APP_TESTED_H

#include "app.h"

// ---- Launch channel (channel.cpp) ----

// Skips the bytes 0x20 and 0x09 to 0x0D.
const char *skip_white_space(const char *text);

// Supervisor: one read; true when a whole record with two non-zero ids came.
bool receive_start_record(HANDLE read_end, start_record *record);

// Supervisor: opens the reported Java process and resumes its primary
// thread, which must have been suspended exactly once.
DWORD adopt_java_process(const start_record *record, HANDLE *out_process);

// ---- Supervisor (supervisor.cpp) ----

// "%APPDATA%\<home folder>\.lock" as a new heap string, or null when
// APPDATA is unset, empty or longer than 260 characters.
char *make_lock_file_path(void);

// One launch: launcher child, record, wait, crash prompt. Closes each
// channel end it has finished with; the caller closes what is left.
DWORD run_supervised_launch(const char *own_path, const char *tail, HANDLE *read_end, HANDLE *write_end);

#endif
