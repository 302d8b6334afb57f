// The main of every test program: GoogleTest's own, and the tests' job,
// made as the tests begin. Helper programs link the support library
// without it and so make no job of their own.
#include "support.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    add_test_job_environment();
    return RUN_ALL_TESTS();
}
