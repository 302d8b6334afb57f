// Sizes at and past the limits that outside input meets, through the real
// run.exe: the platform's command-line length, the Java variables' 260
// characters, PATH's 4096 and a registry value stored without its NUL.
#include <gtest/gtest.h>

#include "e2e.h"
#include "java/java.h"

#include <cstdlib>

namespace {

// The Java stand-in's command line is "javaw.exe ", the options, the class
// name, a space and the arguments: the arguments that make it `length`.
std::string arguments_for_java_line(const e2e_app &scene, size_t length)
{
    std::string native = scene.app + "\\native";
    size_t fixed = 10 + (360 + 2 * native.size()) + 24 + 1;
    return std::string(length - fixed, 'a');
}

TEST(Limits, ACommandLineAtThePlatformsLimitStillStarts)
{
    // The platform takes a command line of 32,767 characters with its NUL.
    for (size_t length : { (size_t)32766, (size_t)32767 }) {
        e2e_app scene;
        std::string bin = scene.dir / "runtime\\bin";
        scene.put_java(bin, "javaw.exe");
        scene.add_to_path(bin);
        std::string arguments = arguments_for_java_line(scene, length);
        box_answerer answerer(scene.run_exe, { IDOK });
        process_result run = scene.run(arguments);
        ASSERT_TRUE(run.ended) << length;
        EXPECT_EQ(run.exit_code, 0u);
        std::vector<log_entry> started = scene.records("process");
        if (length == 32766) {
            ASSERT_EQ(started.size(), 1u);
            std::string command_line = started[0].get("command_line");
            EXPECT_EQ(command_line.size(), length);
            EXPECT_EQ(command_line.substr(command_line.size() - arguments.size()), arguments);
            EXPECT_TRUE(answerer.seen().empty());
        } else {
            // One more is no Java process anywhere: the user is told so.
            EXPECT_TRUE(started.empty());
            ASSERT_EQ(answerer.seen().size(), 1u);
            EXPECT_EQ(answerer.seen()[0].text, java_needed_text);
        }
    }
}

TEST(Limits, AJavaVariablePast260CharactersIsPassedOver)
{
    e2e_app scene;
    std::string jre = scene.dir / "jre-home";
    scene.put_java(jre + "\\bin", "javaw.exe");
    // 261 characters: the runtime it would name is not looked at.
    std::string too_long = scene.dir / "jdk-home";
    scene.put_java(too_long + "\\bin", "javaw.exe");
    too_long += std::string(261 - too_long.size(), '\\');
    scene.set_env("JAVA_HOME", too_long.c_str());
    scene.set_env("JRE_HOME", jre.c_str());
    ASSERT_TRUE(scene.run().ended);
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(_stricmp(started[0].get("exe").c_str(), (jre + "\\bin\\javaw.exe").c_str()), 0) << started[0].get("exe");
}

TEST(Limits, JavaVariablesTakeAt260Characters)
{
    // In this process: 260 characters are read (and name no directory
    // here), 261 are refused before anything is looked at.
    for (const char *name : { "JAVA_HOME", "JRE_HOME", "JDK_HOME" }) {
        for (size_t length : { (size_t)260, (size_t)261 }) {
            std::string value = "C:\\" + std::string(length - 3, 'v');
            scoped_env variable(name, value.c_str());
            int java_pending = 1;
            DWORD result = probe_java_env(name, &java_pending);
            EXPECT_EQ(result, length == 261 ? (DWORD)ERROR_NOT_ENOUGH_MEMORY : (DWORD)ERROR_FILE_NOT_FOUND) << name << " " << length;
            EXPECT_EQ(java_pending, 1);
        }
    }
}

TEST(Limits, PathTakesTheRuntimesBinUpTo4096Bytes)
{
    for (int over : { 0, 1 }) {
        e2e_app scene;
        std::string home = scene.app + "\\jre";
        lay_out_runtime(home, false, "client");
        std::string bin = home + "\\bin";
        // PATH, ";", the bin directory and the NUL fill 4096 bytes exactly, or one more.
        std::string path = scene.system_path + ";";
        path += std::string(4096 - 2 - bin.size() - path.size() + over, 'p');
        scene.set_env("PATH", path.c_str());
        ASSERT_TRUE(scene.run().ended);
        std::vector<log_entry> created = scene.records("jvm");
        ASSERT_EQ(created.size(), 1u) << over;
        EXPECT_EQ(created[0].get("path"), over == 0 ? path + ";" + bin : path) << over;
    }
}

TEST(Limits, ARegisteredHomeStoredWithoutItsNulIsRead)
{
    e2e_app scene;
    std::string home = scene.dir / "registered";
    scene.put_java(home + "\\bin", "javaw.exe");
    scoped_java_registry registry(HKEY_CURRENT_USER);
    registry.set_string("", "CurrentVersion", "1.8", REG_SZ, false);
    registry.set_string("1.8", "JavaHome", home, REG_SZ, false);
    ASSERT_TRUE(scene.run().ended);
    std::vector<log_entry> started = scene.records("process");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(_stricmp(started[0].get("exe").c_str(), (home + "\\bin\\javaw.exe").c_str()), 0) << started[0].get("exe");
}

} // namespace
