// What the tests expect of the application run.exe starts: its jars in the
// order of the class path, kept apart from the product's own list, and the
// options the runtime gets.
#include "support.h"

#include "application_jars.h"

std::vector<std::string> application_jars()
{
    return std::vector<std::string>(std::begin(application_jar_rows), std::end(application_jar_rows));
}

std::string application_class_path(char separator, char slash)
{
    std::string class_path;
    for (std::string jar : application_jars()) {
        for (char &c : jar)
            if (c == '\\')
                c = slash;
        class_path += (class_path.empty() ? "" : std::string(1, separator)) + jar;
    }
    return class_path;
}

std::vector<std::string> expected_jvm_options(const std::string &native_dir)
{
    return { "-Djava.class.path=" + application_class_path(),
             "-Dfelix.config.properties=file:./lib/felix.client.run.properties",
             "-Djava.util.logging.config.file=lib/logging.properties",
             "-Djava.library.path=" + native_dir,
             "-Djna.library.path=" + native_dir,
             "-Dlumenta.LUMENTA_HOME_DIR_NAME=" PRODUCT_NAME };
}

std::string expected_jvm_command_options(const std::string &native_dir)
{
    // Every option with its quotes but the class path, which has no space.
    std::string line;
    for (const std::string &option : expected_jvm_options(native_dir))
        line += (line.empty() ? option : "\"" + option + "\"") + " ";
    return line;
}

std::string lock_file_below(const std::string &app_data)
{
    return app_data + "\\" PRODUCT_NAME "\\.lock";
}
