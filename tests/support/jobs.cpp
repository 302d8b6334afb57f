// The processes a test starts, followed by job membership. The test program
// joins a job of its own before it starts anything, so every process that it
// starts, directly or through the product, and every process that those
// start, is a member. Parent ids are no guide here: Wine reuses process ids,
// and a console host can take the id of the program it served.
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct test_job_handles {
    HANDLE job = nullptr;
    HANDLE port = nullptr; // tells of each new member
};
test_job_handles handles;

// Made as the test program's tests begin, before any of them starts
// anything (test_main.cpp adds it); a helper program that links this
// library has its own main and so makes no job (it is a member of its
// test's job already). Where the test program itself runs in a job, this
// one nests in it.
struct test_job_environment : ::testing::Environment {
    void SetUp() override
    {
        handles.job = CreateJobObjectA(nullptr, nullptr);
        handles.port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
        if (handles.job == nullptr || handles.port == nullptr) {
            ADD_FAILURE() << "no job for the tests: error " << GetLastError();
            return;
        }
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = { handles.job, handles.port };
        if (!SetInformationJobObject(handles.job, JobObjectAssociateCompletionPortInformation, &association,
                                     sizeof association))
            ADD_FAILURE() << "the tests' job reports no new processes: error " << GetLastError();
        // Whatever still runs when the test program ends goes with it:
        // nothing it started can keep its output pipe open for the runner.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
        memset(&limits, 0, sizeof limits);
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(handles.job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
            ADD_FAILURE() << "the tests' job cannot end what is left: error " << GetLastError();
        if (!AssignProcessToJobObject(handles.job, GetCurrentProcess()))
            ADD_FAILURE() << "the test program cannot join its job: error " << GetLastError();
    }
};

} // namespace

void add_test_job_environment()
{
    ::testing::AddGlobalTestEnvironment(new test_job_environment);
}

HANDLE test_job()
{
    return handles.job;
}

std::vector<DWORD> started_processes()
{
    std::vector<DWORD> found;
    HANDLE job = test_job();
    if (job == nullptr)
        return found;
    std::vector<char> buffer;
    JOBOBJECT_BASIC_PROCESS_ID_LIST *list = nullptr;
    for (size_t room = 256;; room *= 4) {
        buffer.assign(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + room * sizeof(ULONG_PTR), 0);
        list = (JOBOBJECT_BASIC_PROCESS_ID_LIST *)buffer.data();
        if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, (DWORD)buffer.size(), nullptr) &&
            list->NumberOfProcessIdsInList == list->NumberOfAssignedProcesses)
            break;
        if (room > 65536) {
            ADD_FAILURE() << "the members of the tests' job cannot be listed: error " << GetLastError();
            return found;
        }
    }
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList; i++) {
        DWORD id = (DWORD)list->ProcessIdList[i];
        if (id != GetCurrentProcessId() && process_alive(id))
            found.push_back(id);
    }
    return found;
}

long processes_made()
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    if (test_job() == nullptr || !QueryInformationJobObject(test_job(), JobObjectBasicAccountingInformation,
                                                            &accounting, sizeof accounting, nullptr))
        return -1;
    return (long)accounting.TotalProcesses;
}

std::string describe_processes(const std::vector<DWORD> &ids)
{
    std::string text;
    for (DWORD id : ids) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        std::string image = process != nullptr ? image_of(process) : std::string("?");
        if (process != nullptr)
            CloseHandle(process);
        text += (text.empty() ? "" : ", ") + std::to_string(id) + " " + image;
    }
    return text;
}

::testing::AssertionResult wait_until(const std::function<bool()> &condition, const std::string &what, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeout_ms)
            return ::testing::AssertionFailure() << "waited " << timeout_ms << " ms for " << what << " in vain";
        Sleep(10);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult started_processes_end(DWORD timeout_ms)
{
    std::vector<DWORD> left;
    ::testing::AssertionResult ended = wait_until(
        [&]() {
            left = started_processes();
            return left.empty();
        },
        "the processes this test started to end", timeout_ms);
    if (!ended)
        ended << "; still running: " << describe_processes(left);
    return ended;
}

void end_started_processes()
{
    end_processes(started_processes());
}

process_follower::~process_follower()
{
    // What still runs is ended by the test's scene; only the handles go here.
    for (follower_member &member : members)
        if (member.process != nullptr && member.process != root.hProcess)
            CloseHandle(member.process);
    if (started) {
        CloseHandle(root.hThread);
        CloseHandle(root.hProcess);
    }
}

bool process_follower::start(const std::string &application, const std::string &command_line, const char *current_dir)
{
    std::wstring wide_dir = current_dir != nullptr ? to_wide(current_dir) : std::wstring();
    return start_wide(to_wide(application), to_wide(command_line), current_dir != nullptr ? wide_dir.c_str() : nullptr);
}

bool process_follower::start_wide(const std::wstring &application, const std::wstring &command_line,
                                  const wchar_t *current_dir)
{
    if (test_job() == nullptr || handles.port == nullptr) {
        error = ERROR_INVALID_HANDLE;
        return false;
    }
    // Only what this run makes counts: drop the news of earlier runs.
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    while (GetQueuedCompletionStatus(handles.port, &message, &key, &detail, 0))
        ;
    started = start_program_wide(application, command_line, &root, 0, current_dir);
    if (!started) {
        error = GetLastError();
        return false;
    }
    follower_member member;
    member.id = root.dwProcessId;
    member.process = root.hProcess;
    members.push_back(member);
    return true;
}

void process_follower::take_news(DWORD wait_ms)
{
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    while (GetQueuedCompletionStatus(handles.port, &message, &key, &detail, wait_ms)) {
        wait_ms = 0;
        DWORD id = (DWORD)(ULONG_PTR)detail;
        if (message != JOB_OBJECT_MSG_NEW_PROCESS || id == root.dwProcessId)
            continue;
        // Kept even when it has ended already and cannot be opened.
        follower_member member;
        member.id = id;
        member.process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
        members.push_back(member);
    }
}

bool process_follower::root_running() const
{
    return started && WaitForSingleObject(root.hProcess, 0) == WAIT_TIMEOUT;
}

bool process_follower::wait_for_root(DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (root_running()) {
        if (GetTickCount() - start > timeout_ms)
            return false;
        take_news(20);
    }
    take_news(0);
    return started;
}

DWORD process_follower::root_exit_code() const
{
    DWORD code = 99;
    if (started)
        GetExitCodeProcess(root.hProcess, &code);
    return code;
}

const std::string &process_follower::image_of(follower_member &member)
{
    if (member.image.empty() && member.process != nullptr)
        member.image = ::image_of(member.process);
    return member.image;
}

std::vector<follower_member *> process_follower::members_named(const std::string &directory, const char *file_name)
{
    std::vector<follower_member *> found;
    const std::string path = directory + "\\" + file_name;
    for (follower_member &member : members)
        if (_stricmp(image_of(member).c_str(), path.c_str()) == 0)
            found.push_back(&member);
    return found;
}

std::string process_follower::describe()
{
    std::string text;
    for (follower_member &member : members)
        text += std::to_string(member.id) + " " + (member.process != nullptr ? image_of(member) : "(ended unopened)") +
                "\n";
    return text;
}

DWORD exit_code_of(const follower_member &member, DWORD timeout_ms)
{
    DWORD code = 99;
    if (member.process != nullptr && WaitForSingleObject(member.process, timeout_ms) == WAIT_OBJECT_0)
        GetExitCodeProcess(member.process, &code);
    return code;
}

followed_run run_followed(const std::string &application, const std::string &command_line, const char *current_dir,
                          const std::string &own_images_below, DWORD timeout_ms)
{
    followed_run run;
    process_follower follower;
    run.started = follower.start(application, command_line, current_dir);
    if (!run.started) {
        run.error = follower.error;
        return run;
    }
    run.root_id = follower.root.dwProcessId;
    run.ended = follower.wait_for_root(timeout_ms);
    if (run.ended)
        run.exit_code = follower.root_exit_code();

    const std::string below = own_images_below + "\\";
    for (follower_member &process : follower.members) {
        followed_process member;
        member.id = process.id;
        if (process.process == nullptr) {
            // Gone before it could be opened: it ran and ended, image and
            // exit code unknown.
            member.opened = false;
            member.ended = true;
            member.exit_code = 99;
            run.members.push_back(member);
            continue;
        }
        member.image = process_follower::image_of(process);
        // The system may start a helper of its own as a child of the run.
        bool ours = member.id == run.root_id || own_images_below.empty() ||
                    _strnicmp(member.image.c_str(), below.c_str(), below.size()) == 0;
        if (ours) {
            member.ended = WaitForSingleObject(process.process, 5000) == WAIT_OBJECT_0;
            GetExitCodeProcess(process.process, &member.exit_code);
            run.members.push_back(member);
        }
    }
    return run;
}
