// The program that makes the suites' shared precompiled QtTest
// (corvane_suite_headers in cmake/CorvaneHelpers.cmake); it does nothing.
int main()
{
    return 0;
}
