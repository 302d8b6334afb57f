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
    HANDLE port = nullptr;   // tells of each new member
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

std::string image_of(HANDLE process)
{
    char path[MAX_PATH * 4];
    DWORD length = sizeof path;
    return QueryFullProcessImageNameA(process, 0, path, &length) ? std::string(path, length) : std::string();
}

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
    if (test_job() == nullptr ||
        !QueryInformationJobObject(test_job(), JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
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

followed_run run_followed(const std::string &application, const std::string &command_line, const char *current_dir,
                          const std::string &own_images_below, DWORD timeout_ms)
{
    followed_run run;
    HANDLE port = handles.port;
    if (test_job() == nullptr || port == nullptr) {
        run.error = ERROR_INVALID_HANDLE;
        return run;
    }
    // Only what this run makes counts: drop the news of earlier runs.
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    while (GetQueuedCompletionStatus(port, &message, &key, &detail, 0))
        ;
    PROCESS_INFORMATION root;
    run.started = start_program(application, command_line, &root, 0, current_dir);
    if (!run.started) {
        run.error = GetLastError();
        return run;
    }
    run.root_id = root.dwProcessId;
    CloseHandle(root.hThread);

    // Each new member is opened at once and held until the run has ended,
    // so that its image and exit code can still be read afterwards.
    std::vector<std::pair<DWORD, HANDLE>> made;
    made.emplace_back(root.dwProcessId, root.hProcess);
    DWORD start = GetTickCount();
    for (bool draining = false;;) {
        if (GetQueuedCompletionStatus(port, &message, &key, &detail, draining ? 0 : 50)) {
            DWORD id = (DWORD)(ULONG_PTR)detail;
            if (message == JOB_OBJECT_MSG_NEW_PROCESS && id != root.dwProcessId)
                made.emplace_back(id, OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
            continue;
        }
        // Whatever the root made was made before it ended.
        if (draining)
            break;
        if (WaitForSingleObject(root.hProcess, 0) == WAIT_OBJECT_0) {
            run.ended = true;
            draining = true;
        } else if (GetTickCount() - start > timeout_ms) {
            break;
        }
    }
    if (run.ended)
        GetExitCodeProcess(root.hProcess, &run.exit_code);

    const std::string below = own_images_below + "\\";
    for (const auto &process : made) {
        followed_process member;
        member.id = process.first;
        if (process.second == nullptr) {
            // Gone before it could be opened: only the root is kept so.
            if (member.id == run.root_id)
                run.members.push_back(member);
            continue;
        }
        member.image = image_of(process.second);
        // The system may start a helper of its own as a child of the run.
        bool ours = member.id == run.root_id || own_images_below.empty() ||
                    _strnicmp(member.image.c_str(), below.c_str(), below.size()) == 0;
        if (ours) {
            member.ended = WaitForSingleObject(process.second, 5000) == WAIT_OBJECT_0;
            GetExitCodeProcess(process.second, &member.exit_code);
            run.members.push_back(member);
        }
        CloseHandle(process.second);
    }
    return run;
}
