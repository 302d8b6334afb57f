// The application's identity as run.exe carries it: its product name, the
// ids of the string table and the texts of the version block. Plain
// definitions only: the resource script includes this header too.
#ifndef RUN_PRODUCT_H
#define RUN_PRODUCT_H

// The insert of both resource messages, the name of the application's home
// directory under APPDATA, a system property value, and the version
// block's product name.
#define PRODUCT_NAME "quorvale"
#define PRODUCT_COMPANY "Small Harbour Software"
#define PRODUCT_VERSION_TEXT "1.0.0.0"

// The environment variable that names the file of the start trace.
#define TRACE_VARIABLE "QUORVALE_LAUNCH_TRACE"

// String table ids of the two resource messages.
#define IDS_CRASH_PROMPT 2
#define IDS_JAVA_NEEDED 3

#endif
