// The ids under which the resource test carries the icon files as they
// are (icon_files.rc.in), to set run.exe's icon resources against them.
#ifndef RUN_TESTS_ICON_FILES_H
#define RUN_TESTS_ICON_FILES_H

// The description's icon (ICON_FILE), which run.exe's icon group is made of.
#define DESCRIBED_ICON_FILE 1
// The icon that the build draws, which a description may take.
#define DRAWN_ICON_FILE 2

#endif
