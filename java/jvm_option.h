// One row of the application's option table (JVM_OPTION_TABLE of the
// description's facts): what kind of option it is, and its text.
#ifndef RUN_JVM_OPTION_H
#define RUN_JVM_OPTION_H

enum jvm_option_kind {
    // -D<name>=<value>
    jvm_option_property,
    // -D<name>=<the full path of APP_FOLDER_NAME, as found at each start>
    jvm_option_folder,
    // <name>, the whole option as written (-Xmx3g, -ea)
    jvm_option_plain,
};

struct jvm_option {
    jvm_option_kind kind;
    const char *name;
    const char *value;
};

#endif
