/* java.exe and javaw.exe for Windows programs under Wine: runs the Linux
 * java of its architecture with the same command line, as a Linux child
 * process, and ends with its exit code. On the way the class path and the
 * working directory become Unix paths, the arguments and the environment
 * UTF-8, and the child's standard descriptors those of this process's
 * Windows standard handles. */
#include "bridge.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#define LINUX_JAVA LINUX_JAVA_HOME "/bin/java"
#define CLASS_PATH_PREFIX L"-Djava.class.path="
#define EXIT_NOT_STARTED 1

static char *prefixed(const char *prefix, char *text)
{
    if (text == NULL)
        return NULL;
    size_t length = strlen(prefix);
    char *result = malloc(length + strlen(text) + 1);
    if (result != NULL) {
        memcpy(result, prefix, length);
        strcpy(result + length, text);
    }
    free(text);
    return result;
}

/* The wide C library functions of Linux take 32-bit characters: WCHAR text
 * is compared here. */
static int starts_with(const WCHAR *text, const WCHAR *prefix)
{
    while (*prefix != 0 && *text == *prefix) {
        text++;
        prefix++;
    }
    return *prefix == 0;
}

static int takes_path_list(const WCHAR *option)
{
    return lstrcmpW(option, L"-cp") == 0 || lstrcmpW(option, L"-classpath") == 0 ||
           lstrcmpW(option, L"--class-path") == 0;
}

/* The Linux command line: the options up to the main class (or the jar of
 * -jar) with their paths in Unix form, everything behind it unchanged. */
static char **linux_arguments(int argc, WCHAR **argv)
{
    char **arguments = calloc((size_t)argc + 1, sizeof(char *));
    if (arguments == NULL)
        return NULL;
    arguments[0] = strdup(LINUX_JAVA);
    if (arguments[0] == NULL)
        goto fail;
    int options = 1;
    for (int i = 1; i < argc; i++) {
        const WCHAR *argument = argv[i];
        char *converted;
        if (!options) {
            converted = utf16_to_utf8(argument);
        } else if (starts_with(argument, CLASS_PATH_PREFIX)) {
            converted = prefixed("-Djava.class.path=", unix_path_list_of(argument + lstrlenW(CLASS_PATH_PREFIX)));
        } else if (i > 1 && takes_path_list(argv[i - 1])) {
            converted = unix_path_list_of(argument);
        } else if (i > 1 && lstrcmpW(argv[i - 1], L"-jar") == 0) {
            converted = unix_path_of(argument);
            options = 0;
        } else {
            converted = utf16_to_utf8(argument);
            if (argument[0] != L'-')
                options = 0;
        }
        if (converted == NULL)
            goto fail;
        arguments[i] = converted;
    }
    return arguments;
fail:
    for (int i = 0; i < argc; i++)
        free(arguments[i]);
    free(arguments);
    return NULL;
}

int wmain(int argc, WCHAR **argv)
{
    int exit_code = EXIT_NOT_STARTED;
    int fds[3] = { -1, -1, -1 };
    char **arguments = linux_arguments(argc, argv);
    char **environment = windows_environment();
    char *directory = unix_working_directory();
    if (arguments == NULL || environment == NULL || directory == NULL)
        goto cleanup;
    standard_handle_fds(fds);

    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        /* Only calls that are safe after fork, up to the exec. Ending this
         * process, by TerminateProcess too, ends java. */
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, NULL);
        signal(SIGPIPE, SIG_DFL);
        install_standard_fds(fds);
        /* Nothing of Wine's (its server socket, say) goes on to java. */
        if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
            for (int fd = 3; fd < 1024; fd++)
                close(fd);
        if (chdir(directory) != 0)
            _exit(127);
        execve(arguments[0], arguments, environment);
        _exit(127);
    }
    if (child > 0) {
        int status = 0;
        pid_t waited;
        do
            waited = waitpid(child, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (waited == child)
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

cleanup:
    for (int i = 0; i < 3; i++)
        if (fds[i] >= 0)
            close(fds[i]);
    free_strings(arguments);
    free_strings(environment);
    free(directory);
    return exit_code;
}
