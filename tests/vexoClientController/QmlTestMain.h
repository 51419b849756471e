#pragma once
// main() of the QML library's suites: a GUI application on the test run's
// Xvfb display, or offscreen when there is no display; Qt Quick always draws
// with the software back end, so no OpenGL is needed.
#include <QGuiApplication>
#include <QtTest>

// VEXO_QML_TEST_MAIN_IMPL is its body, for a main() that chooses between
// set-ups first.
#define VEXO_QML_TEST_MAIN_IMPL(TestClass)                                                                   \
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))            \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                             \
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))                                                     \
        qputenv("QT_QUICK_BACKEND", "software");                                                             \
    QGuiApplication app(argc, argv);                                                                         \
    TestClass test;                                                                                          \
    return QTest::qExec(&test, argc, argv);

#define VEXO_QML_TEST_MAIN(TestClass)                                                                        \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        VEXO_QML_TEST_MAIN_IMPL(TestClass)                                                                   \
    }
