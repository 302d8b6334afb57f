// Marks between the steps of a start, for the benchmark's timing build of
// run.exe (bench/), which defines RUN_STEP_MARKS and writes each mark with
// its QueryPerformanceCounter time. In run.exe itself a mark is nothing.
#ifndef RUN_STEP_MARKS_H
#define RUN_STEP_MARKS_H

#ifdef RUN_STEP_MARKS
// `step` names the step that has just ended; a string literal.
void step_mark(const char *step);
#define STEP_MARK(step) step_mark(step)
#else
#define STEP_MARK(step) ((void)0)
#endif

#endif
