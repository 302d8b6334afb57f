// The application's identity as run.exe carries it: its names, version,
// texts and icon, its main class, class path and Java options, from the
// header that the build makes of the application's description
// (products/; res/describe.cpp writes it), and the ids of the string
// table. The one file that includes the generated header: everything
// else takes the facts from here. Plain definitions only: the resource
// script includes this header too.
#ifndef RUN_PRODUCT_H
#define RUN_PRODUCT_H

#include "description.h"

// String table ids of the two resource messages.
#define IDS_CRASH_PROMPT 2
#define IDS_JAVA_NEEDED 3

#endif
