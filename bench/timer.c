// Times whole runs of programs from the outside, all from one process so
// that Wine's own start-up stays out of the figures.
//
//   timer <plan file> <repetitions>
//
// Each line of the plan is "label<TAB>program<TAB>arguments<TAB>environment",
// the environment being NAME=VALUE settings separated by '|' that the run
// gets on top of the timer's own (an empty value removes the variable). A
// first, untimed round warms the file cache; then every repetition runs each
// line once, in plan order on even repetitions and in reverse on odd ones,
// so that neighbouring variants share the machine's noise and each goes
// first as often as the other. Each run is created and waited for, and
// timed with QueryPerformanceCounter. One line per run on standard output:
//
//   <label> <repetition> <wall ms> <exit code> <counter at creation> <counter at end>
//
// The counters let bench/run place the marks of run.exe's timing build,
// which come from the same clock, on the run's time line.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_LINES 32
#define RUN_TIMEOUT_MS 120000

struct plan_line {
    char label[64];
    char program[MAX_PATH];
    char arguments[4096];
    char *environment; // a block for CreateProcessA, or NULL for the timer's own
};

// The timer's environment with the settings on top; one block per plan line.
static char *make_environment(const char *settings)
{
    char *own = GetEnvironmentStringsA();
    size_t own_size = 0;
    while (own[own_size] != '\0' || own[own_size + 1] != '\0')
        own_size++;
    size_t size = own_size + strlen(settings) + 4;
    char *block = (char *)malloc(size);
    if (block == NULL)
        return NULL;
    char *cursor = block;
    for (const char *entry = own; *entry != '\0'; entry += strlen(entry) + 1) {
        // A variable the settings name is left out here and given below.
        const char *equals = strchr(entry + 1, '=');
        size_t name_length = equals != NULL ? (size_t)(equals - entry) : strlen(entry);
        int overridden = 0;
        for (const char *setting = settings; *setting != '\0';) {
            size_t length = strcspn(setting, "|");
            if (length > name_length && setting[name_length] == '=' && _strnicmp(setting, entry, name_length) == 0)
                overridden = 1;
            setting += length + (setting[length] == '|');
        }
        if (!overridden) {
            size_t length = strlen(entry) + 1;
            memcpy(cursor, entry, length);
            cursor += length;
        }
    }
    for (const char *setting = settings; *setting != '\0';) {
        size_t length = strcspn(setting, "|");
        const char *equals = memchr(setting, '=', length);
        if (equals != NULL && equals + 1 < setting + length) {
            memcpy(cursor, setting, length);
            cursor += length;
            *cursor++ = '\0';
        }
        setting += length + (setting[length] == '|');
    }
    *cursor++ = '\0';
    if (cursor == block + 1)
        *cursor++ = '\0';
    FreeEnvironmentStringsA(own);
    return block;
}

static char *next_field(char *text)
{
    char *tab = strchr(text, '\t');
    if (tab == NULL)
        return NULL;
    *tab = '\0';
    return tab + 1;
}

static int read_plan(const char *path, struct plan_line *lines)
{
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return -1;
    int count = 0;
    static char text[8192];
    while (count < MAX_LINES && fgets(text, sizeof text, file) != NULL) {
        text[strcspn(text, "\r\n")] = '\0';
        char *program = next_field(text);
        if (program == NULL)
            continue;
        char *arguments = next_field(program);
        char *settings = arguments != NULL ? next_field(arguments) : NULL;
        struct plan_line *line = &lines[count++];
        snprintf(line->label, sizeof line->label, "%s", text);
        snprintf(line->program, sizeof line->program, "%s", program);
        snprintf(line->arguments, sizeof line->arguments, "%s", arguments != NULL ? arguments : "");
        line->environment = settings != NULL && settings[0] != '\0' ? make_environment(settings) : NULL;
    }
    fclose(file);
    return count;
}

// One run: the working directory is the program's own, as for a program
// started from its folder.
static void run_once(const struct plan_line *line, int repetition, LARGE_INTEGER frequency)
{
    static char command_line[MAX_PATH + 4200];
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
    if (!CreateProcessA(line->program, command_line, NULL, NULL, FALSE, 0, line->environment, directory, &startup,
                        &process)) {
        printf("%s %d failed %lu\n", line->label, repetition, GetLastError());
        fflush(stdout);
        return;
    }
    DWORD outcome = WaitForSingleObject(process.hProcess, RUN_TIMEOUT_MS);
    QueryPerformanceCounter(&end);
    if (outcome != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        printf("%s %d timeout\n", line->label, repetition);
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        double wall_ms = (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
        if (repetition > 0)
            printf("%s %d %.3f %lu %lld %lld\n", line->label, repetition, wall_ms, code, start.QuadPart, end.QuadPart);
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
    static struct plan_line lines[MAX_LINES];
    int count = read_plan(argv[1], lines);
    int repetitions = atoi(argv[2]);
    if (count <= 0 || repetitions <= 0) {
        fprintf(stderr, "timer: no plan in %s or no repetitions\n", argv[1]);
        return 2;
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Odd repetitions run the plan backwards: each variant goes first as
    // often as its neighbour, so that neither gains from the other's wake.
    for (int repetition = 0; repetition <= repetitions; repetition++)
        for (int i = 0; i < count; i++)
            run_once(&lines[repetition % 2 ? count - 1 - i : i], repetition, frequency);
    for (int i = 0; i < count; i++)
        free(lines[i].environment);
    return 0;
}
