// The application's identity as run.exe carries it: its names, version,
// texts and icon, its main class, class path and Java options, and the ids
// of the string table. A tree configured with the application's
// description (products/) takes them from the header the build makes of
// it; without one, from the definitions below, which are those of the
// default description. Plain definitions only: the resource script
// includes this header too.
#ifndef RUN_PRODUCT_H
#define RUN_PRODUCT_H

#ifdef RUN_DESCRIBED
#include "description.h"
#else
// The insert of both resource messages and the version block's product name.
#define PRODUCT_NAME "quorvale"
// The processor run.exe is built for: "x86" or "x86-64".
#define PRODUCT_ARCHITECTURE "x86"
// The application's home directory under APPDATA, which holds the lock file.
#define PRODUCT_HOME_FOLDER PRODUCT_NAME
// The version block.
#define PRODUCT_COMPANY "Small Harbour Software"
#define PRODUCT_VERSION_NUMBERS 0, 0, 0, 0
#define PRODUCT_VERSION_TEXT "1.0.0.0"
#define PRODUCT_FILE_DESCRIPTION PRODUCT_NAME
#define PRODUCT_ORIGINAL_FILE_NAME "run.exe"
// The environment variable that names the file of the start trace.
#define TRACE_VARIABLE "QUORVALE_LAUNCH_TRACE"
// The icon group and the file it is made of (the drawn logo).
#define ICON_GROUP_NAME LUMENTALOGOICON
#define ICON_FILE "lumenta.ico"
// The two resource messages, %1 the product name, in UTF-8.
#define CRASH_PROMPT_TEXT "Ouch, it seems %1 has crashed!\n\nRelaunch it?"
#define JAVA_NEEDED_TEXT                                                                                               \
    "A Java Runtime Environment (JRE) or Java Development Kit (JDK) must be available in order to run %1."
// The texts as the string table takes them: a text beyond plain ASCII as a
// UTF-16 literal, which the resource compiler reads in no code page of its
// own; these two are plain ASCII, and the same literals.
#define CRASH_PROMPT_TABLE_TEXT CRASH_PROMPT_TEXT
#define JAVA_NEEDED_TABLE_TEXT JAVA_NEEDED_TEXT
// The application's main class, as java.exe takes it.
#define MAIN_CLASS_NAME "lumenta.launcher.Lumenta"
// The oldest Java feature version that may run the application (17 for
// Java 17, 8 for Java 1.8); 0: any runtime, whose version is never read.
#define JAVA_MIN_VERSION 0
// The class path, in order, relative to the application directory.
#define CLASS_PATH_JARS                                                                                                \
    "lib\\felix.jar", "lib\\jdic-all.jar", "lib\\jdic_stub.jar", "lib\\bcprovider.jar",                                \
        "lumenta-bundles\\lumenta-launcher.jar", "lumenta-bundles\\util.jar"
// The folder of the application directory whose full path options name
// ("" for none).
#define APP_FOLDER_NAME "native"
// The Java options in order, each entry with its comma: its kind
// (java/jvm_option.h), then a property's name and value (no value for one
// that names the folder's full path), or a whole option.
// clang-format off
#define JVM_OPTION_TABLE                                                                         \
    { jvm_option_property, "felix.config.properties", "file:./lib/felix.client.run.properties" }, \
    { jvm_option_property, "java.util.logging.config.file", "lib/logging.properties" },           \
    { jvm_option_folder, "java.library.path", NULL },                                              \
    { jvm_option_folder, "jna.library.path", NULL },                                               \
    { jvm_option_property, "lumenta.LUMENTA_HOME_DIR_NAME", PRODUCT_HOME_FOLDER },
// clang-format on
#endif

// String table ids of the two resource messages.
#define IDS_CRASH_PROMPT 2
#define IDS_JAVA_NEEDED 3

#endif
