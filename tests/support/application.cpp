// What the tests expect of the application run.exe starts, as its
// description (app/product.h) gives it: the jars in the order of the class
// path, the folder whose full path the options name, the options the
// runtime gets, the main class and the lock file.
#include "support.h"

#include "java/jvm_option.h"

namespace {

const char *const described_jars[] = { CLASS_PATH_JARS };

// A list of the description's option table, which may be empty as the
// table may.
std::vector<jvm_option> described_options()
{
    return { JVM_OPTION_TABLE };
}

} // namespace

std::vector<std::string> application_jars()
{
    return std::vector<std::string>(std::begin(described_jars), std::end(described_jars));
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

std::string application_folder_name()
{
    return APP_FOLDER_NAME;
}

std::string application_folder_in(const std::string &app_dir)
{
    std::string folder = application_folder_name();
    return folder.empty() ? std::string() : app_dir + "\\" + folder;
}

std::string folder_property()
{
    for (const jvm_option &option : described_options())
        if (option.kind == jvm_option_folder)
            return option.name;
    return std::string();
}

std::vector<std::string> expected_jvm_options(const std::string &folder_path)
{
    std::vector<std::string> options = { "-Djava.class.path=" + application_class_path() };
    for (const jvm_option &option : described_options()) {
        if (option.kind == jvm_option_plain)
            options.push_back(option.name);
        else
            options.push_back(std::string("-D") + option.name + "=" +
                              (option.kind == jvm_option_folder ? folder_path : std::string(option.value)));
    }
    return options;
}

std::string expected_jvm_command_options(const std::string &folder_path)
{
    // Every option with its quotes but the class path, which has no space.
    std::string line;
    for (const std::string &option : expected_jvm_options(folder_path))
        line += (line.empty() ? option : "\"" + option + "\"") + " ";
    return line;
}

size_t jvm_option_count()
{
    return 1 + described_options().size();
}

std::string main_class_path_name()
{
    std::string name = MAIN_CLASS_NAME;
    for (char &c : name)
        if (c == '.')
            c = '/';
    return name;
}

#define TOKEN_TEXT(token) #token
#define EXPANDED_TEXT(token) TOKEN_TEXT(token)

std::string icon_group_name()
{
    return EXPANDED_TEXT(ICON_GROUP_NAME);
}

std::string lock_file_suffix()
{
    return "\\" PRODUCT_HOME_FOLDER "\\.lock";
}

std::string lock_file_below(const std::string &app_data)
{
    return app_data + lock_file_suffix();
}
