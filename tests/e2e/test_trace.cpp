// The start trace of the real run.exe: what it says of a start that found
// no runtime, of a crash and its relaunches, and that a trace which cannot
// be written changes nothing.
#include <gtest/gtest.h>

#include "e2e.h"

#include "app/app.h"

#include <algorithm>
#include <map>

namespace {

// Gives a Win32 error code in the form the expected values below look for: for
// ERROR_FILE_NOT_FOUND, "2 (" followed by the system's text and ")". A code without a text fails
// the test here, as the comparison would otherwise look for empty brackets.
std::string failure(DWORD code)
{
    EXPECT_FALSE(trace_system_text(code).empty()) << "the system has no text for " << code;
    return std::to_string(code) + " (" + trace_system_text(code) + ")";
}

// The line's time of day by the system's clock, in milliseconds.
unsigned long clock_of(const trace_entry &line)
{
    return ((line.hours * 60ul + line.minutes) * 60ul + line.seconds) * 1000ul + line.clock_milliseconds;
}

std::string javaw_on_path(e2e_app &scene, const std::string &settings)
{
    std::string bin = scene.dir / "runtime\\bin";
    std::string javaw = scene.put_java(bin, "javaw.exe", settings);
    scene.add_to_path(bin);
    return javaw;
}

// Makes the launcher go through its whole search without success, then checks the trace in three
// steps: the places, the outcome of each attempt in order, and the reasons why a place held
// nothing.
REGISTRY_TEST(start_trace, ASearchWithoutRuntimeNamesEveryPlaceAndAttempt)
{
    e2e_app scene;
    // A jvm.dll that is no library, and a JAVA_HOME that names a directory
    // without a runtime.
    std::string broken_jvm = scene.app + "\\jre\\bin\\client\\jvm.dll";
    make_dirs(scene.app + "\\jre\\bin\\client");
    write_file(broken_jvm, "not a library");
    std::string java_home = scene.dir / "jdk";
    make_dirs(java_home);
    scene.set_env("JAVA_HOME", java_home.c_str());
    scene.trace_to(scene.trace);
    // A single OK is enough, since the message that Java is needed is the one box expected. The
    // assertion on the count must stay fatal because boxes[0] is read right after it.
    std::vector<box_seen> boxes = run_answering(scene, "args", { IDOK });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, java_needed_text);

    std::vector<std::string> malformed;
    std::vector<trace_entry> launcher = trace_of(read_trace(scene.trace, &malformed), "launcher");
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty vector. The same pattern is used in the other cases.
    EXPECT_TRUE(malformed.empty()) << malformed.front();
    EXPECT_TRUE(are_lines(of_area(launcher, "place"), search_place_lines(scene.app)));

    // The outcome of each attempt.
    std::vector<trace_entry> outcomes;
    // Leaves out the lines that accompany an attempt without telling how it went. Any other
    // attempt name is kept, so an outcome nobody expected makes the comparison below fail instead
    // of passing unseen.
    for (const trace_entry &attempt : of_area(launcher, "attempt"))
        if (attempt.name != "attempt.command-line" && attempt.name != "attempt.command-line-wide" &&
            attempt.name != "attempt.jvm-loading")
            outcomes.push_back(attempt);
    const std::string not_found = failure(ERROR_FILE_NOT_FOUND);
    // The order matters. In the application directory the libraries are tried in bin before
    // jre\bin, the programs in jre\bin before bin; JAVA_HOME follows with both libraries and then
    // both programs. The broken jvm.dll must show up as failed to load, not as absent, and the
    // search must go on after it. The last two names have no directory, so the system looks them
    // up itself.
    const std::vector<traced> expected_outcomes = {
        { "attempt.jvm-absent", { scene.app + "\\bin\\client\\jvm.dll" } },
        { "attempt.jvm-absent", { scene.app + "\\bin\\server\\jvm.dll" } },
        { "attempt.jvm-load-failed", { broken_jvm, "not a valid library", failure(ERROR_BAD_EXE_FORMAT) } },
        { "attempt.jvm-absent", { scene.app + "\\jre\\bin\\server\\jvm.dll" } },
        { "attempt.program-absent", { scene.app + "\\jre\\bin\\javaw.exe" } },
        { "attempt.program-absent", { scene.app + "\\jre\\bin\\java.exe" } },
        { "attempt.program-absent", { scene.app + "\\bin\\javaw.exe" } },
        { "attempt.program-absent", { scene.app + "\\bin\\java.exe" } },
        { "attempt.jvm-absent", { java_home + "\\bin\\client\\jvm.dll" } },
        { "attempt.jvm-absent", { java_home + "\\bin\\server\\jvm.dll" } },
        { "attempt.program-absent", { java_home + "\\bin\\javaw.exe" } },
        { "attempt.program-absent", { java_home + "\\bin\\java.exe" } },
        { "attempt.program-failed", { "javaw.exe", not_found } },
        { "attempt.program-failed", { "java.exe", not_found } },
    };
    EXPECT_TRUE(are_lines(outcomes, expected_outcomes));
    // What each place held, or why it held nothing.
    EXPECT_EQ(giving(launcher, { "variable.value", { "JAVA_HOME", java_home } }).size(), 1u) << printed(launcher);
    // JAVA_HOME itself is an existing directory, so the directory reported as missing is the jre
    // below it.
    EXPECT_EQ(giving(launcher, { "probe.not-a-directory", { java_home + "\\jre" } }).size(), 1u) << printed(launcher);
    EXPECT_EQ(giving(launcher, { "variable.unset", { "JRE_HOME", failure(ERROR_ENVVAR_NOT_FOUND) } }).size(), 1u)
        << printed(launcher);
    // The same key must be reported as unopened exactly twice; a search that tried it once, or
    // gave up after the first failure, would not pass.
    EXPECT_EQ(
        giving(launcher, { "registry.key-unopened", { "Software\\JavaSoft\\Java Runtime Environment", not_found } })
            .size(),
        2u)
        << printed(launcher);
    EXPECT_EQ(named(launcher, "search.java-needed").size(), 1u) << printed(launcher);
    // The whole Java command line of a separate start.
    std::vector<trace_entry> command_lines =
        giving(launcher, { "attempt.command-line", { "javaw.exe", "javaw.exe -Djava.class.path=" } });
    ASSERT_EQ(command_lines.size(), 1u) << printed(launcher);
    // The two fragments are the start and the end of the command line: the class path option right
    // after the program, and the main class followed by the argument the run was given.
    EXPECT_TRUE(gives(command_lines[0].text, { "javaw.exe -Djava.class.path=", MAIN_CLASS_NAME " args" }));
}

// Answers Yes to the first crash prompt and No to the second, and checks that the supervisor's
// trace tells both launches completely. It runs once with a plain exit code and once with an
// exception code, which are traced under different names.
REGISTRY_TEST(start_trace, ACrashRelaunchedAndThenDeclinedShowsCodesLockAndAnswers)
{
    // An exception code is expected in decimal and in hexadecimal: 0xC0000005 is 3221225477. The
    // plain code 3 is expected in decimal alone.
    const struct {
        const char *label;
        DWORD exit_code;
        const char *ended;
        std::vector<std::string> as_traced;
    } cases[] = {
        { "an exit code", 3, "watch.ended", { "3" } },
        { "an exception code", 0xC0000005, "watch.ended-exception", { "3221225477", "0xC0000005" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        // With STANDIN_LOCK=keep the lock file outlives the Java process, which is what leads to a
        // prompt; a crash without a lock file is told without one, as a later case shows. The code
        // is passed on in decimal.
        javaw_on_path(scene, "STANDIN_LOCK=keep\nSTANDIN_EXIT_CODE=" + std::to_string(c.exit_code) + "\n");
        scene.trace_to(scene.trace);
        EXPECT_EQ(run_answering(scene, "", { IDYES, IDNO }).size(), 2u);
        EXPECT_FALSE(file_exists(scene.lock));

        std::vector<std::string> malformed;
        std::vector<trace_entry> supervisor = trace_of(read_trace(scene.trace, &malformed), "supervisor");
        EXPECT_TRUE(malformed.empty()) << malformed.front();
        // Both names for an ended watch are in the list, so a code traced under the wrong one, or
        // under both, breaks the comparison.
        const char *const decisive_names[] = { "lock.absent",           "lock.present", "watch.ended",
                                               "watch.ended-exception", "crash.prompt", "crash.answer",
                                               "supervisor.relaunch" };
        std::vector<trace_entry> decisive;
        for (const trace_entry &line : supervisor)
            if (std::find(std::begin(decisive_names), std::end(decisive_names), line.name) != std::end(decisive_names))
                decisive.push_back(line);
        const traced lock_absent = { "lock.absent", { scene.lock } };
        const traced ended = { c.ended, c.as_traced };
        const traced crash = { "crash.prompt", {} };
        // The second launch begins with lock.absent again because the Yes deleted the file that
        // the first crash had left. If the deletion failed, lock.present would stand there
        // instead.
        const std::vector<traced> expected = {
            lock_absent,
            ended,
            crash,
            { "crash.answer", { "Yes: the application starts again", "deleted" } },
            { "supervisor.relaunch", { "2" } },
            lock_absent,
            ended,
            crash,
            { "crash.answer", { "No", "deleted" } },
        };
        EXPECT_TRUE(are_lines(decisive, expected));
        EXPECT_TRUE(giving(supervisor, { "crash.answer", { "could not be deleted" } }).empty()) << printed(supervisor);
        // Each launch watched the Java process that its launcher reported.
        EXPECT_EQ(named(supervisor, "record.adopted").size(), 2u);
        EXPECT_EQ(named(supervisor, "record.received").size(), 2u);
    }
}

// Takes one run without a trace as the measure, then repeats it with three trace paths that cannot
// be opened for writing. The prompt, the lock file, the Java process's start and its exit code
// must come out the same.
REGISTRY_TEST(start_trace, ATraceThatCannotBeWrittenChangesNothing)
{
    e2e_app untraced;
    javaw_on_path(untraced, "STANDIN_LOCK=keep\nSTANDIN_EXIT_CODE=3\n");
    ASSERT_EQ(run_answering(untraced, "one \"two words\"", { IDNO }).size(), 1u);
    std::vector<log_entry> untraced_started = untraced.records("process");
    ASSERT_EQ(untraced_started.size(), 1u);

    enum kind { directory, missing_directory, held };
    const struct {
        const char *label;
        kind what;
    } cases[] = {
        { "a directory", directory },
        { "a file in a directory that does not exist", missing_directory },
        { "a file that another process holds without sharing", held },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        javaw_on_path(scene, "STANDIN_LOCK=keep\nSTANDIN_EXIT_CODE=3\n");
        std::string trace = scene.dir / "trace";
        if (c.what == directory)
            make_dirs(trace);
        if (c.what == missing_directory)
            trace += "\\missing\\trace.txt";
        // Stays invalid in the two cases without a holder; the handle is closed below under the
        // same condition that opens it.
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.what == held) {
            write_file(trace, "kept\r\n");
            // A share mode of 0 refuses every other open of the file while this handle lives, even
            // though it only reads. OPEN_EXISTING needs the file, so it is written first.
            holder =
                CreateFileA(trace.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }
        scene.trace_to(trace);
        std::vector<box_seen> boxes = run_answering(scene, "one \"two words\"", { IDNO });
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, crash_prompt_text);
        EXPECT_FALSE(file_exists(scene.lock));
        std::vector<log_entry> started = scene.records("process");
        ASSERT_EQ(started.size(), 1u);
        // The same start, but for the directories of the two scenes.
        std::vector<std::string> expected;
        // Each line is copied, since the replacement changes it and the untraced run's record is
        // needed again for the next case.
        for (std::string line : lasting_lines(untraced_started[0])) {
            // The search resumes where the last replacement was made, so a line that names the
            // directory several times, as a class path can, is changed throughout.
            for (size_t at = line.find(untraced.dir.path); at != std::string::npos;
                 at = line.find(untraced.dir.path, at))
                line.replace(at, untraced.dir.path.size(), scene.dir.path);
            expected.push_back(line);
        }
        EXPECT_EQ(lasting_lines(started[0]), expected);
        std::vector<log_entry> ends = scene.records("end");
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].get("exit"), "3");
        // The trace must not create the directories its path lacks.
        if (c.what == missing_directory)
            EXPECT_FALSE(file_exists(scene.dir / "trace\\missing"));
        if (c.what == held) {
            // The holder has to be closed before the file is read: its refusal to share applies to
            // this process as well. The content then shows that nothing was added or cut off
            // during the run.
            CloseHandle(holder);
            std::string content;
            EXPECT_TRUE(read_file(trace, &content));
            EXPECT_EQ(content, "kept\r\n");
        }
    }
}

// The milliseconds of the day (UTC) on the system's clock.
unsigned long clock_now()
{
    // For example, 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004. The largest
    // value, 86399999, fits an unsigned long, and the count starts again at 0 at midnight, which
    // callers must allow for.
    SYSTEMTIME now;
    GetSystemTime(&now);
    return ((now.wHour * 60ul + now.wMinute) * 60ul + now.wSecond) * 1000ul + now.wMilliseconds;
}

// Each failed load and each variable that names no runtime says its cause:
// a library of the other width or for another processor, one that is none;
// a value in quotes, which names a directory without them or does not; an
// empty value.
REGISTRY_TEST(start_trace, TheLinesOfAFailedLoadAndOfAQuotedJavaHomeSayTheCause)
{
    e2e_app scene;
    const bool own_64_bit = sizeof(void *) == 8;
    const char *other_width = own_64_bit ? "a 32-bit library: run.exe is 64-bit and loads only 64-bit ones"
                                         : "a 64-bit library: run.exe is 32-bit and loads only 32-bit ones";
    // The libraries of the application directory's places: "MZ", the PE
    // header at 0x40 and its machine behind "PE\0\0" (empty: a file of a
    // few bytes, shorter than any header).
    const struct {
        const char *folder;
        std::string machine;
        const char *cause;
    } libraries[] = {
        { "jre\\bin\\client", own_64_bit ? "\x4c\x01" : "\x64\x86", other_width },
        { "jre\\bin\\server", "", "not a valid library" },
        { "bin\\server", "\x64\xaa",
          own_64_bit ? "an ARM64 library: run.exe is for x86-64 and loads only x86-64 ones" : other_width },
    };
    for (const auto &library : libraries) {
        make_dirs(scene.app + "\\" + library.folder);
        std::string header = "MZ";
        if (!library.machine.empty()) {
            header.assign(0x200, '\0');
            header[0] = 'M', header[1] = 'Z', header[0x3C] = 0x40;
            header.replace(0x40, 6, std::string("PE\0\0", 4) + library.machine);
        }
        write_file(scene.app + "\\" + library.folder + "\\jvm.dll", header);
    }
    std::string java_home = scene.dir / "jdk";
    make_dirs(java_home);
    std::string quoted = "\"" + java_home + "\"";
    std::string quoted_missing = "\"" + (scene.dir / "missing") + "\"";
    scene.set_env("JAVA_HOME", quoted.c_str());
    scene.set_env("JRE_HOME", quoted_missing.c_str());
    scene.set_env("JDK_HOME", "");
    scene.trace_to(scene.trace);
    ASSERT_EQ(run_answering(scene, "", { IDOK }).size(), 1u);
    std::vector<trace_entry> launcher = trace_of(read_trace(scene.trace), "launcher");
    for (const auto &library : libraries) {
        SCOPED_TRACE(library.folder);
        std::string jvm = scene.app + "\\" + library.folder + "\\jvm.dll";
        std::vector<trace_entry> failed = named(launcher, "attempt.jvm-load-failed");
        failed.erase(std::remove_if(failed.begin(), failed.end(),
                                    [&](const trace_entry &line) { return !gives(line.text, { jvm }); }),
                     failed.end());
        ASSERT_EQ(failed.size(), 1u) << printed(launcher);
        EXPECT_TRUE(is_line(failed[0], { "attempt.jvm-load-failed", { jvm, library.cause, "193" } }));
    }
    EXPECT_EQ(giving(launcher, { "probe.not-a-directory", { quoted, "in quotes", "names a directory" } }).size(), 1u)
        << printed(launcher);
    // Quotes around a value that names nothing without them are not its fault.
    std::vector<trace_entry> missing = giving(launcher, { "probe.not-a-directory", { quoted_missing } });
    ASSERT_EQ(missing.size(), 1u) << printed(launcher);
    EXPECT_TRUE(gives(missing[0].text, { quoted_missing, "is not a directory" }));
    EXPECT_EQ(missing[0].text.find("quotes"), std::string::npos) << missing[0].text;
    std::vector<trace_entry> jdk_home;
    for (const trace_entry &line : of_area(launcher, "variable"))
        if (gives(line.text, { "JDK_HOME" }))
            jdk_home.push_back(line);
    EXPECT_TRUE(are_lines(jdk_home, { { "variable.empty", { "JDK_HOME" } } }));
}

// A crash of an application that made no lock file, traced: the lines say
// that the file is not there, carry a clock between the test's readings
// before and after the run and milliseconds no more than the run took, and
// the supervisor names each launcher child by the id its lines carry.
REGISTRY_TEST(start_trace, ACrashWithoutLockFileIsToldAndTheLinesShareOneClock)
{
    e2e_app scene;
    // STANDIN_LOCK is not set, so no lock file is left and no prompt appears. That is why a plain
    // run will do here, without anyone to answer boxes.
    javaw_on_path(scene, "STANDIN_EXIT_CODE=3\n");
    scene.trace_to(scene.trace);
    unsigned long before = clock_now();
    process_result run = scene.run();
    unsigned long after = clock_now();
    ASSERT_TRUE(run.ended);
    ASSERT_FALSE(file_exists(scene.lock));
    std::vector<std::string> malformed;
    std::vector<trace_entry> trace = read_trace(scene.trace, &malformed);
    EXPECT_TRUE(malformed.empty()) << malformed.front();
    std::vector<trace_entry> supervisor = trace_of(trace, "supervisor");
    EXPECT_EQ(giving(supervisor, { "crash.no-lock-file", { "not there" } }).size(), 1u) << printed(supervisor);
    // Without this, a run that traced both the missing lock file and a prompt would pass.
    EXPECT_TRUE(named(supervisor, "crash.prompt").empty());
    // Across midnight the readings do not bound the clock.
    bool same_day = before <= after;
    for (const trace_entry &line : trace) {
        unsigned long clock =
            ((line.hours * 60ul + line.minutes) * 60ul + line.seconds) * 1000ul + line.clock_milliseconds;
        if (same_day) {
            // One millisecond of tolerance covers clocks read or rounded at slightly different
            // moments: a reading of 1000 before the run accepts a line at 999. The 1 is added to
            // the clock, not taken from the reading, because an unsigned 0 would wrap. After
            // midnight the difference after - before would wrap too, so these checks need
            // same_day.
            EXPECT_LE(before, clock + 1) << line.text;
            EXPECT_LE(clock, after + 1) << line.text;
            EXPECT_LE(line.milliseconds, after - before + 1) << line.text;
        }
    }
    std::vector<trace_entry> created = named(supervisor, "child.created");
    ASSERT_EQ(created.size(), 1u) << printed(supervisor);
    std::vector<trace_entry> launcher = trace_of(trace, "launcher");
    ASSERT_FALSE(launcher.empty());
    EXPECT_TRUE(gives(created[0].text, { std::to_string(launcher[0].process_id) })) << created[0].text;
}

// The lines, each found in `lines` after the one before.
::testing::AssertionResult in_this_order(const std::vector<trace_entry> &lines, const std::vector<traced> &expected)
{
    // One index moves forward through both loops: other lines may stand between the expected ones,
    // but none is looked at twice. As a found line is stepped over, two equal expectations need
    // two lines. Extra lines are not an error, so a case that must rule a line out has to check
    // for it separately.
    size_t next = 0;
    for (const traced &line : expected) {
        while (next < lines.size() && !is_line(lines[next], line))
            next++;
        if (next == lines.size()) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            // Names the first expectation that was not met; it may be missing altogether or stand
            // earlier than its place, which the printed lines show.
            failure << "not found in its place: " << line.name;
            for (const std::string &value : line.values)
                failure << " \"" << value << "\"";
            return failure << "\nthe lines:\n" << printed(lines);
        }
        next++;
    }
    return ::testing::AssertionSuccess();
}

TEST(start_trace, TheInProcessStepsAreTracedWithTheirOutcome)
{
    enum fault { none, no_main_class, no_vm, exception, lock_there };
    const struct {
        const char *label;
        fault what;
        const char *settings;
    } cases[] = {
        { "main returns", none, "" },
        { "the main class missing", no_main_class, "" },
        { "the runtime creating no VM", no_vm, "STANDIN_JVM_CREATE_RESULT=-1\n" },
        { "an exception out of main", exception, "STANDIN_JVM_THROW=1\n" },
        { "a lock file there as run.exe starts", lock_there, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string jre = scene.app + "\\jre";
        lay_out_runtime(jre, false, "client");
        std::string jvm = jre + "\\bin\\client\\jvm.dll";
        write_file(jvm + ".cfg", c.settings);
        // Where the library fails, the search goes on to the same runtime's javaw.exe.
        std::string javaw = scene.put_java(jre + "\\bin", "javaw.exe");
        if (c.what == no_main_class)
            remove_tree(join_path(scene.app, application_jars()[0]));
        if (c.what == lock_there) {
            make_dirs(scene.lock.substr(0, scene.lock.find_last_of('\\')));
            write_file(scene.lock, "");
        }
        scene.trace_to(scene.trace);
        EXPECT_TRUE(run_answering(scene, "", { IDNO }).empty());
        // A supervisor that finds the lock file does not wait: the launcher
        // may still be writing its last lines as it ends.
        EXPECT_TRUE(started_processes_end());

        std::vector<std::string> malformed;
        std::vector<trace_entry> trace = read_trace(scene.trace, &malformed);
        EXPECT_TRUE(malformed.empty()) << malformed.front();
        std::vector<trace_entry> launcher = trace_of(trace, "launcher");
        std::vector<trace_entry> supervisor = trace_of(trace, "supervisor");
        std::vector<traced> expected = {
            { "channel.taken", {} },
            { "workdir.entered", { scene.app + "\\" } },
            { "place.app-dir", { scene.app } },
            { "attempt.jvm-loading", { jvm } },
            { "path.appended", { jre + "\\bin" } },
        };
        // Before the runtime starts, the jar that is not there.
        if (c.what == no_main_class)
            expected.push_back({ "classpath.jar-missing", { jvm, application_jars()[0] } });
        expected.push_back({ "jvm.creating", { std::to_string(jvm_option_count()) } });
        const traced started_in_process = { "attempt.started-in-process", { jvm, MAIN_CLASS_NAME, "0" } };
        const std::string failed = "attempt.jvm-failed";
        const traced started_javaw = { "attempt.started-process", { javaw } };
        switch (c.what) {
        case none:
        case lock_there:
            expected.insert(
                expected.end(),
                { { "jvm.created", {} }, started_in_process, { "jvm.main-returned", {} }, { "jvm.destroyed", {} } });
            break;
        case exception:
            expected.insert(expected.end(), { { "jvm.created", {} },
                                              started_in_process,
                                              { "jvm.main-returned", {} },
                                              { "jvm.exception-cleared", { "main ended with" } },
                                              { "jvm.destroyed", {} } });
            break;
        case no_main_class:
            expected.insert(expected.end(), { { "jvm.created", {} },
                                              { "jvm.main-class-missing", { MAIN_CLASS_NAME } },
                                              { "jvm.exception-cleared", { "the failed step left" } },
                                              { "jvm.destroyed", {} },
                                              { failed, { jvm, "1411", "not found" } },
                                              started_javaw });
            break;
        case no_vm:
            expected.insert(expected.end(), { { "jvm.create-failed", { "-1" } },
                                              { failed, { jvm, failure(ERROR_FUNCTION_FAILED) } },
                                              started_javaw });
            break;
        }
        EXPECT_TRUE(in_this_order(launcher, expected));
        if (c.what == no_main_class) {
            // Only the missing jar is named; the window class of the system's 1411 is not.
            // Before each attempt that started a runtime: the library, then javaw.exe.
            EXPECT_TRUE(are_lines(named(launcher, "classpath.jar-missing"),
                                  { { "classpath.jar-missing", { jvm, application_jars()[0] } },
                                    { "classpath.jar-missing", { javaw, application_jars()[0] } } }));
            for (const trace_entry &line : named(launcher, failed))
                EXPECT_EQ(line.text.find(trace_system_text(ERROR_CLASS_DOES_NOT_EXIST)), std::string::npos)
                    << line.text;
        }
        if (c.what == lock_there) {
            EXPECT_TRUE(in_this_order(supervisor, {
                                                      { "lock.present", { scene.lock, "delete it" } },
                                                      { "record.none", {} },
                                                      { "watch.not-waiting", {} },
                                                  }));
            EXPECT_TRUE(named(supervisor, "watch.ended").empty());
            EXPECT_TRUE(named(supervisor, "watch.ended-exception").empty());
        } else {
            EXPECT_TRUE(in_this_order(
                supervisor,
                { { "lock.absent", { scene.lock } }, { "watch.ended", { "0" } }, { "crash.orderly-end", {} } }));
        }
    }
}

TEST(start_trace, ARelativePathNamesOneFileInTheDirectoryRunExeWasStartedFrom)
{
    e2e_app scene;
    lay_out_runtime(scene.app + "\\jre", false, "client");
    std::string jvm = scene.app + "\\jre\\bin\\client\\jvm.dll";
    // run.exe starts in the scene's directory; its launcher then works in
    // the application directory.
    scene.trace_to("trace.txt");
    process_result run = scene.run();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    std::vector<trace_entry> trace = read_trace(scene.dir / "trace.txt");
    EXPECT_FALSE(trace_of(trace, "supervisor").empty());
    // Entering the application directory comes before the start, so lines that still reach the
    // first file show that the launcher did not resolve the relative path anew. A second trace.txt
    // in the application directory would mean that it did.
    EXPECT_TRUE(in_this_order(trace_of(trace, "launcher"),
                              { { "workdir.entered", {} }, { "attempt.started-in-process", { jvm } } }));
    EXPECT_FALSE(file_exists(scene.app + "\\trace.txt"));
}

// Two supervisors, each relaunching a crashing application, write into one
// trace at once: every line arrives whole, and each process's lines arrive
// in the order it wrote them.
// A console of this test program's own, made for the case, to which
// run.exe's processes attach as to the console they were started from;
// the standard handles stay those of the test's runner.
struct scoped_console {
    scoped_console()
    {
        HANDLE standard[] = { GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                              GetStdHandle(STD_ERROR_HANDLE) };
        FreeConsole();
        made = AllocConsole() != FALSE;
        SetStdHandle(STD_INPUT_HANDLE, standard[0]);
        SetStdHandle(STD_OUTPUT_HANDLE, standard[1]);
        SetStdHandle(STD_ERROR_HANDLE, standard[2]);
        screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        // Rows wider than any line, so that each line keeps a row of its own.
        made = made && screen != INVALID_HANDLE_VALUE && SetConsoleScreenBufferSize(screen, { width, height });
        // The console's host, which the job follows too: it lasts as long as the console.
        host = started_processes();
    }
    ~scoped_console()
    {
        if (screen != INVALID_HANDLE_VALUE)
            CloseHandle(screen);
        FreeConsole();
    }
    scoped_console(const scoped_console &) = delete;
    scoped_console &operator=(const scoped_console &) = delete;
    // The rows up to the cursor, each without the blanks that fill it, in
    // UTF-8 and ended by CR LF, as a trace file holds its lines.
    std::string lines() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(screen, &info))
            return "";
        std::string text;
        std::vector<wchar_t> row(width);
        for (SHORT y = 0; y < info.dwCursorPosition.Y; y++) {
            DWORD read = 0;
            if (!ReadConsoleOutputCharacterW(screen, row.data(), width, { 0, y }, &read))
                return text;
            std::wstring line(row.data(), read);
            line.erase(line.find_last_not_of(L' ') + 1);
            text += utf8_of(line) + "\r\n";
        }
        return text;
    }
    // Waits (bounded) until all that this test started has ended, but the console's host.
    ::testing::AssertionResult others_end() const
    {
        return wait_until(
            [&]() {
                for (DWORD id : started_processes())
                    if (std::find(host.begin(), host.end(), id) == host.end())
                        return false;
                return true;
            },
            "the end of every process of the run");
    }
    static const SHORT width = 2000, height = 400;
    std::vector<DWORD> host;
    bool made = false;
    HANDLE screen = INVALID_HANDLE_VALUE;
};

// A trace to CONOUT$ shows each line on the console it was started from, a
// name beyond the code page as it is.
TEST(start_trace, ATraceToTheConsoleShowsNamesBeyondTheCodePage)
{
    e2e_app scene;
    lay_out_runtime(scene.app + "\\jre", true);
    scoped_console console;
    ASSERT_TRUE(console.made) << "no console of this program's own: " << GetLastError();
    scene.trace_to("CONOUT$");
    const std::wstring argument = L"\u0416\u0443\u043a";
    PROCESS_INFORMATION run{};
    ASSERT_TRUE(start_program_wide(to_wide(scene.run_exe), L"\"" + to_wide(scene.run_exe) + L"\" " + argument, &run, 0,
                                   to_wide(scene.dir.path).c_str()));
    EXPECT_EQ(WaitForSingleObject(run.hProcess, 60000), WAIT_OBJECT_0) << "run.exe did not end";
    CloseHandle(run.hThread);
    CloseHandle(run.hProcess);
    ASSERT_TRUE(console.others_end());
    write_file(scene.trace, console.lines());
    std::vector<std::string> malformed;
    std::vector<trace_entry> lines = read_trace(scene.trace, &malformed);
    EXPECT_TRUE(malformed.empty()) << ::testing::PrintToString(malformed);
    const std::string whole = utf8_of(argument);
    std::vector<trace_entry> started = named(lines, "entry.started");
    ASSERT_EQ(started.size(), 2u) << printed(lines);
    EXPECT_TRUE(is_line(started[0], { "entry.started", { "\"" + scene.run_exe + "\"", whole } }));
    EXPECT_EQ(started[0].role, "supervisor");
    EXPECT_TRUE(is_line(started[1], { "entry.started", { "--channel=", whole } }));
    EXPECT_EQ(started[1].role, "launcher");
    EXPECT_EQ(named(lines, "entry.end").size(), 2u) << printed(lines);
    EXPECT_EQ(records_of_kind(read_log(scene.log), "process").size(), 1u);
}

REGISTRY_TEST(start_trace, ProcessesSharingOneTraceWriteWholeLines)
{
    const int relaunches = 8;
    scratch_dir shared("trace");
    std::string trace = shared / "trace.txt";
    std::vector<std::unique_ptr<e2e_app>> scenes;
    // The scenes put the variables back in the reverse order of setting them.
    struct last_first {
        std::vector<std::unique_ptr<e2e_app>> &scenes;
        ~last_first()
        {
            while (!scenes.empty())
                scenes.pop_back();
        }
    } ending{ scenes };
    std::vector<std::unique_ptr<box_answerer>> answerers;
    std::vector<PROCESS_INFORMATION> supervisors;
    for (int i = 0; i < 2; i++) {
        // The scene's variables are this process's until the next scene
        // sets its own: each supervisor is started with its scene's.
        scenes.emplace_back(new e2e_app);
        e2e_app &scene = *scenes.back();
        javaw_on_path(scene, "STANDIN_LOCK=keep\nSTANDIN_EXIT_CODE=3\n");
        scene.trace_to(trace);
        std::vector<int> answers(relaunches, IDYES);
        answers.push_back(IDNO);
        answerers.emplace_back(new box_answerer(scene.run_exe, answers));
        PROCESS_INFORMATION supervisor;
        ASSERT_TRUE(scene.start("", &supervisor));
        supervisors.push_back(supervisor);
    }
    for (size_t i = 0; i < supervisors.size(); i++) {
        EXPECT_TRUE(answerers[i]->wait_for(relaunches + 1, 120000)) << "the crash prompts of run " << i;
        EXPECT_EQ(WaitForSingleObject(supervisors[i].hProcess, 60000), WAIT_OBJECT_0);
        CloseHandle(supervisors[i].hThread);
        CloseHandle(supervisors[i].hProcess);
    }

    std::vector<std::string> malformed;
    std::vector<trace_entry> lines = read_trace(trace, &malformed);
    EXPECT_TRUE(malformed.empty()) << malformed.size() << " torn lines, the first: " << malformed.front();
    std::map<DWORD, std::vector<const trace_entry *>> by_process;
    for (const trace_entry &line : lines)
        by_process[line.process_id].push_back(&line);
    int supervisor_count = 0;
    int launcher_count = 0;
    for (const auto &process : by_process) {
        const std::vector<const trace_entry *> &own = process.second;
        // A process's first line is its start, its last its end; times
        // never go back.
        EXPECT_EQ(own.front()->name, "entry.started") << own.front()->text;
        EXPECT_EQ(own.back()->name, "entry.end") << own.back()->text;
        for (size_t i = 1; i < own.size(); i++)
            EXPECT_LE(own[i - 1]->milliseconds, own[i]->milliseconds) << own[i]->text;
        if (own.back()->role == "supervisor") {
            supervisor_count++;
        } else {
            launcher_count++;
            std::vector<trace_entry> lines_of_process;
            for (const trace_entry *line : own)
                lines_of_process.push_back(*line);
            EXPECT_EQ(named(lines_of_process, "record.sent").size(), 1u) << "launcher " << process.first;
        }
    }
    // One clock for all processes: the lines stand in the order of their
    // times, whoever wrote them (past midnight the clock starts again).
    for (size_t i = 1; i < lines.size(); i++) {
        unsigned long previous = clock_of(lines[i - 1]);
        unsigned long current = clock_of(lines[i]);
        EXPECT_TRUE(previous <= current || previous > current + 12ul * 3600 * 1000)
            << "a line before one of an earlier time:\n"
            << lines[i - 1].text << "\n"
            << lines[i].text;
    }
    EXPECT_EQ(named(trace_of(lines, "supervisor"), "supervisor.relaunch").size(), 2u * relaunches);
    EXPECT_EQ(supervisor_count, 2);
    EXPECT_EQ(launcher_count, 2 * (relaunches + 1));
}

// A scene that turns the trace on and off again leaves the variable as it
// found it for the cases after it: the scene puts its variables back in the
// reverse order of setting.
TEST(start_trace, ASceneThatTurnsTheTraceOnAndOffLeavesTheVariableAsItWas)
{
    // Gives the variable a known value from outside, so that the case does not depend on the
    // environment it is run in.
    scoped_env before(TRACE_VARIABLE, "before the scene");
    {
        e2e_app scene("trace-on-off");
        scene.trace_to(scene.trace);
        // This second setting is the point of the case. Undone in the order of setting, the
        // variable would end up with the trace path that the first call had set.
        scene.trace_to("");
        bool set = true;
        get_env(TRACE_VARIABLE, &set);
        EXPECT_FALSE(set) << "the scene's last setting holds inside it";
    }
    // Starts as the opposite of what is expected, like the flag in the block above, so that the
    // check passes only if get_env really sets it.
    bool set = false;
    EXPECT_EQ(get_env(TRACE_VARIABLE, &set), "before the scene");
    EXPECT_TRUE(set);
}

// The trace file is run.exe's own: no process it starts inherits it. With
// the lock file there the supervisor does not wait, so once the supervisor
// and the launcher child have ended, no process of run.exe holds the trace,
// and it opens for this process alone while the Java process still runs.
REGISTRY_TEST(start_trace, TheJavaProcessDoesNotHoldTheTraceOpen)
{
    e2e_app scene;
    std::string go = scene.dir / "go";
    // The Java process waits until the file "go" appears, which keeps it alive while the trace is
    // opened.
    javaw_on_path(scene, "STANDIN_WAIT_FOR=" + go + "\n");
    make_dirs(scene.lock.substr(0, scene.lock.find_last_of('\\')));
    write_file(scene.lock, "");
    scene.trace_to(scene.trace);
    // The Java process goes on whatever becomes of the case.
    struct release {
        std::string go;
        // Runs on an early exit through a failed assertion too, and before the scene is taken
        // down, because the object is declared after it.
        ~release() { write_file(go, ""); }
    } released{ go };

    process_result run = scene.run();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    // Resumed as the supervisor took it over, the Java process says so soon.
    ASSERT_TRUE(wait_until([&]() { return !scene.records("process").empty(); }, "the Java process to start"));
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 1u);
    const DWORD java = (DWORD)atol(started[0].get("pid").c_str());
    // The Java process's parent is the launcher child, which gives its id without reading the
    // trace.
    const DWORD launcher = (DWORD)atol(started[0].get("ppid").c_str());
    // The launcher writes to the trace itself, so its own handle would refuse the open below and
    // be mistaken for an inherited one.
    ASSERT_TRUE(wait_until([&]() { return !process_alive(launcher); }, "the launcher child to end"));
    std::vector<trace_entry> supervisor = trace_of(read_trace(scene.trace), "supervisor");
    ASSERT_EQ(named(supervisor, "record.adopted").size(), 1u) << printed(supervisor);
    ASSERT_EQ(named(supervisor, "watch.not-waiting").size(), 1u) << printed(supervisor);
    ASSERT_TRUE(process_alive(java)) << "the Java process ended before its release";

    // No sharing at all: any other open handle of the file refuses this one.
    HANDLE alone =
        CreateFileA(scene.trace.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Read at once, before another call can replace the error.
    DWORD error = alone == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    EXPECT_NE(alone, INVALID_HANDLE_VALUE) << "the trace is held open by another process, error " << error;
    if (alone != INVALID_HANDLE_VALUE)
        CloseHandle(alone);
    // Checked again after the open: had the Java process ended in the meantime, the success would
    // prove nothing about its handles.
    EXPECT_TRUE(process_alive(java)) << "the Java process ended before its release";

    write_file(go, "");
    EXPECT_TRUE(wait_until([&]() { return !process_alive(java); }, "the Java process to end"));
    EXPECT_EQ(scene.records("end").size(), 1u);
}

} // namespace

namespace {

// A separate Java process writes its words into a file beside the trace;
// when it fails, the supervisor puts the file's last lines into the trace
// after the exit code. Without a trace the process gets the standard
// handles it got before.
REGISTRY_TEST(start_trace, TheLastLinesOfAFailedJavaProcessFollowItsExitCode)
{
    const struct {
        const char *label;
        bool traced;
        int lines; // written to standard error, after one to standard output
        int exit_code;
        int first_shown; // of the error lines; 0: the output line too; -1: none shown
    } cases[] = {
        { "three lines, exit code 1", true, 3, 1, 0 },
        { "25 lines: the last 20", true, 25, 1, 6 },
        { "an orderly end", true, 3, 0, -1 },
        { "no trace", false, 3, 1, -1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string javaw = scene.put_java(scene.app + "\\jre\\bin", "javaw.exe",
                                           "STANDIN_STDERR_LINES=" + std::to_string(c.lines) +
                                               "\nSTANDIN_EXIT_CODE=" + std::to_string(c.exit_code) + "\n");
        if (c.traced)
            scene.trace_to(scene.trace);
        process_result run = scene.run();
        ASSERT_TRUE(run.ended);
        std::vector<log_entry> started = scene.records("process");
        ASSERT_EQ(started.size(), 1u);
        if (!c.traced) {
            // What it inherited, unless this program's own error goes to a file.
            if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_DISK)
                EXPECT_NE(started[0].get("stderr_type"), "disk") << "the process got a file without a trace";
            continue;
        }
        EXPECT_EQ(started[0].get("stderr_type"), "disk");
        std::vector<trace_entry> trace = read_trace(scene.trace);
        std::vector<trace_entry> files = named(trace_of(trace, "launcher"), "output.file");
        ASSERT_EQ(files.size(), 1u) << printed(trace);
        std::string output =
            scene.trace + ".java-" + std::to_string(trace_of(trace, "launcher")[0].process_id) + ".txt";
        EXPECT_TRUE(gives(files[0].text, { javaw, output })) << files[0].text;
        EXPECT_TRUE(file_exists(output));
        std::vector<trace_entry> supervisor = trace_of(trace, "supervisor");
        if (c.first_shown < 0) {
            EXPECT_TRUE(of_area(supervisor, "output").empty()) << printed(supervisor);
            continue;
        }
        std::vector<traced> expected = { { "watch.ended", { std::to_string(c.exit_code) } },
                                         { "output.tail", { output } } };
        std::vector<std::string> shown;
        if (c.first_shown == 0)
            shown.push_back("| stand-in output");
        for (int i = c.first_shown == 0 ? 1 : c.first_shown; i <= c.lines; i++)
            shown.push_back("| stand-in error line " + std::to_string(i));
        ASSERT_EQ(shown.size(), (size_t)std::min(c.lines + 1, 20));
        std::vector<trace_entry> lines = named(supervisor, "output.line");
        std::vector<std::string> given;
        for (const trace_entry &line : lines)
            given.push_back(line.text);
        EXPECT_EQ(given, shown);
        EXPECT_TRUE(in_this_order(supervisor, expected));
        // The lines stand right after the exit code, before the crash verdict.
        EXPECT_TRUE(in_this_order(
            supervisor,
            { { "watch.ended", {} }, { "output.tail", {} }, { "output.line", {} }, { "crash.no-lock-file", {} } }));
    }
}

// What stands in the way of a start that the trace can tell before the
// runtime does: a jar of the class path that is not there, a Java home
// named by its bin folder, a PATH too long for the runtime's bin.
REGISTRY_TEST(start_trace, WhatStandsInTheWayOfAStartIsSaidBeforeTheAttempt)
{
    enum scene_kind { missing_jar, bin_folder, long_path };
    const struct {
        const char *label;
        scene_kind kind;
    } cases[] = {
        { "a jar missing", missing_jar },
        { "JAVA_HOME naming the bin folder", bin_folder },
        { "PATH too long for the runtime's bin", long_path },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string home = scene.dir / "jdk";
        std::string javaw;
        std::string jvm;
        if (c.kind == long_path) {
            lay_out_runtime(home, false, "client");
            jvm = home + "\\bin\\client\\jvm.dll";
            scene.set_env("JAVA_HOME", home.c_str());
            // With the directory and its separator, one character too many.
            std::string path = get_env("PATH");
            path += ";" + std::string(4095 - path.size() - (home.size() + 4), 'x');
            scene.set_env("PATH", path.c_str());
        } else {
            javaw = scene.put_java(home + "\\bin", "javaw.exe");
            scene.set_env("JAVA_HOME", c.kind == bin_folder ? (home + "\\bin").c_str() : home.c_str());
        }
        if (c.kind == missing_jar)
            remove_tree(join_path(scene.app, application_jars().back()));
        scene.trace_to(scene.trace);
        std::vector<box_seen> boxes = run_answering(scene, "", { IDOK });
        std::vector<trace_entry> launcher = trace_of(read_trace(scene.trace), "launcher");
        switch (c.kind) {
        case missing_jar:
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(in_this_order(launcher, { { "classpath.jar-missing", { javaw, application_jars().back() } },
                                                  { "attempt.started-process", { javaw } } }));
            EXPECT_EQ(named(launcher, "classpath.jar-missing").size(), 1u) << printed(launcher);
            break;
        case bin_folder:
            EXPECT_TRUE(
                in_this_order(launcher, { { "probe.bin-folder", { home + "\\bin", home } },
                                          { "attempt.jvm-absent", { home + "\\bin\\bin\\client\\jvm.dll" } } }));
            break;
        case long_path:
            EXPECT_TRUE(in_this_order(
                launcher, { { "attempt.jvm-loading", { jvm } }, { "path.too-long", { home + "\\bin", "4095" } } }));
            EXPECT_TRUE(named(launcher, "path.append-failed").empty()) << printed(launcher);
            break;
        }
        EXPECT_TRUE(named(launcher, "classpath.jar-missing").empty() || c.kind == missing_jar) << printed(launcher);
    }
}

} // namespace

namespace {

// In-process, the runtime's own words: what it prints while it fails to
// make the VM, with the option that it refused, and the class and message
// of an exception left pending, with its cause. Without a trace none of it
// is asked for: the runtime gets the options and the calls it got before.
TEST(start_trace, TheRuntimesOwnWordsOfAFailedInProcessStart)
{
    std::string class_path = "-Djava.class.path=";
    for (const std::string &jar : application_jars())
        class_path += (class_path.back() == '=' ? "" : ";") + jar;
    enum fault { refused_option, exception_with_cause, main_class_missing };
    const struct {
        const char *label;
        fault what;
        bool with_trace;
        std::string settings;
        std::vector<traced> expected;
    } cases[] = {
        { "an option refused",
          refused_option,
          true,
          "STANDIN_JVM_CREATE_RESULT=-6\nSTANDIN_JVM_CREATE_MESSAGE=Unrecognized option: " + class_path +
              "\\nError: Could not create the Java Virtual Machine.\\n\n",
          // Each line as the runtime prints it, in case it ends the process.
          { { "jvm.runtime-said", { "Unrecognized option: " + class_path } },
            { "jvm.runtime-said", { "Error: Could not create the Java Virtual Machine." } },
            { "jvm.create-failed", { "-6" } },
            { "jvm.option-refused", { "1", std::to_string(jvm_option_count()), class_path } } } },
        { "an exception out of main, with its cause",
          exception_with_cause,
          true,
          "STANDIN_JVM_THROW=1\nSTANDIN_JVM_EXCEPTION=java.lang.IllegalStateException: Z\xc3\xbcrich "
          "\xe2\x98\x83\nSTANDIN_JVM_CAUSE=java.io.IOException: the cause\n",
          { { "jvm.exception-cleared", { "main ended with" } },
            { "jvm.exception", { "java.lang.IllegalStateException: Z\xc3\xbcrich \xe2\x98\x83" } },
            { "jvm.exception-cause", { "java.io.IOException: the cause" } },
            { "jvm.destroyed", {} } } },
        { "the main class missing",
          main_class_missing,
          true,
          "",
          { { "jvm.main-class-missing", {} },
            { "jvm.exception-cleared", { "the failed step left" } },
            { "jvm.exception", { "java.lang.NoClassDefFoundError: " + main_class_path_name() } },
            { "jvm.exception-cause", { "java.lang.ClassNotFoundException: " + std::string(MAIN_CLASS_NAME) } } } },
        { "an exception without a trace", exception_with_cause, false, "STANDIN_JVM_THROW=1\n", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        e2e_app scene;
        std::string jre = scene.app + "\\jre";
        lay_out_runtime(jre, false, "client");
        write_file(jre + "\\bin\\client\\jvm.dll.cfg", c.settings);
        scene.put_java(jre + "\\bin", "javaw.exe");
        if (c.what == main_class_missing)
            remove_tree(join_path(scene.app, application_jars()[0]));
        if (c.with_trace)
            scene.trace_to(scene.trace);
        EXPECT_TRUE(run_answering(scene, "", { IDNO }).empty());
        std::vector<log_entry> vms = scene.records("jvm");
        ASSERT_EQ(vms.size(), 1u);
        // The hook is one option more, before the block, and only with a trace.
        EXPECT_EQ(vms[0].get("options"), std::to_string(jvm_option_count() + (c.with_trace ? 1 : 0)));
        EXPECT_EQ(vms[0].get("option0") == "vfprintf", c.with_trace);
        bool exception_read = false;
        for (const auto &line : vms[0].lines)
            exception_read = exception_read || (line.first == "call" && line.second.rfind("ExceptionOccurred", 0) == 0);
        EXPECT_EQ(exception_read, c.with_trace && c.what != refused_option);
        if (!c.with_trace)
            continue;
        std::vector<trace_entry> launcher = trace_of(read_trace(scene.trace), "launcher");
        EXPECT_TRUE(in_this_order(launcher, c.expected));
    }
}

} // namespace
