// Times whole runs of programs from the outside, all from one process so
// that Wine's own start-up stays out of the figures.
//
//   timer <plan file> <repetitions>
//
// Each line of the plan is "label<TAB>program<TAB>arguments". A first,
// untimed round warms the file cache; then every repetition runs each line
// once, in plan order, so the variants share the machine's noise. Each run
// is created, waited for and measured with QueryPerformanceCounter; the
// process's CPU time (user + kernel) is read with GetProcessTimes once it
// has ended (Wine 8 gives the calling process's own times there, whatever
// the handle, so bench/run reads the CPU time from Linux instead). One line
// per run on standard output:
//
//   <label> <repetition> <wall ms> <cpu ms> <exit code>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_LINES 16
#define RUN_TIMEOUT_MS 120000

struct plan_line {
    char label[64];
    char program[MAX_PATH];
    char arguments[512];
};

static double filetime_ms(FILETIME time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return (double)value.QuadPart / 10000.0;  // units of 100 ns
}

static int read_plan(const char *path, struct plan_line *lines)
{
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return -1;
    int count = 0;
    char text[1024];
    while (count < MAX_LINES && fgets(text, sizeof text, file) != NULL) {
        text[strcspn(text, "\r\n")] = '\0';
        char *program = strchr(text, '\t');
        if (program == NULL)
            continue;
        *program++ = '\0';
        char *arguments = strchr(program, '\t');
        if (arguments != NULL)
            *arguments++ = '\0';
        struct plan_line *line = &lines[count++];
        snprintf(line->label, sizeof line->label, "%s", text);
        snprintf(line->program, sizeof line->program, "%s", program);
        snprintf(line->arguments, sizeof line->arguments, "%s", arguments != NULL ? arguments : "");
    }
    fclose(file);
    return count;
}

// One run: the working directory is the program's own, as for a program
// started from its folder.
static void run_once(const struct plan_line *line, int repetition, LARGE_INTEGER frequency)
{
    char command_line[MAX_PATH + 600];
    snprintf(command_line, sizeof command_line, "\"%s\"%s%s", line->program, line->arguments[0] ? " " : "",
             line->arguments);
    char directory[MAX_PATH];
    snprintf(directory, sizeof directory, "%s", line->program);
    char *slash = strrchr(directory, '\\');
    if (slash != NULL)
        *slash = '\0';

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(line->program, command_line, NULL, NULL, FALSE, 0, NULL, directory, &startup, &process)) {
        printf("%s %d failed %lu\n", line->label, repetition, GetLastError());
        return;
    }
    DWORD outcome = WaitForSingleObject(process.hProcess, RUN_TIMEOUT_MS);
    QueryPerformanceCounter(&end);
    if (outcome != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        printf("%s %d timeout\n", line->label, repetition);
    } else {
        FILETIME created, exited, kernel, user;
        double cpu_ms = -1;
        if (GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user))
            cpu_ms = filetime_ms(kernel) + filetime_ms(user);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        double wall_ms = (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
        if (repetition > 0)
            printf("%s %d %.3f %.3f %lu\n", line->label, repetition, wall_ms, cpu_ms, code);
    }
    fflush(stdout);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: timer <plan file> <repetitions>\n");
        return 2;
    }
    struct plan_line lines[MAX_LINES];
    int count = read_plan(argv[1], lines);
    int repetitions = atoi(argv[2]);
    if (count <= 0 || repetitions <= 0) {
        fprintf(stderr, "timer: no plan in %s or no repetitions\n", argv[1]);
        return 2;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int repetition = 0; repetition <= repetitions; repetition++)
        for (int i = 0; i < count; i++)
            run_once(&lines[i], repetition, frequency);
    return 0;
}
