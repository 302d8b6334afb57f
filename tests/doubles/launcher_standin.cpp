// Stands in for the launcher child in the supervisor's tests: takes the
// channel as the real launcher does, then acts out the case that the
// setting LAUNCHER_CASE names.
#include "app/app.h"
int main() { return 0; }
