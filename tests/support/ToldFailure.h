#pragma once
// Checks whose failure text may be long (a server's log tails, the state of
// a process): QtTest cuts a failure's message at about a kilobyte, so these
// print the whole text as the test's output just before the failure, and the
// failure points at it. Use on the test's thread, in a test function (they
// return from it on failure, as QVERIFY2 does).
//   VERIFY_TOLD(statement, text)            as QVERIFY2
//   TRY_VERIFY_TOLD(statement, text, ms)    as QTRY_VERIFY2_WITH_TIMEOUT, but
//                                           a wait that runs out fails at once
// `text` is a QString expression, evaluated only on failure.
#include <QDebug>
#include <QString>
#include <QTest>

#define CORVANE_TOLD_FAIL(statement, text)                                                                   \
    do                                                                                                       \
    {                                                                                                        \
        qInfo().noquote() << "Why '" #statement "' failed:\n" + QString(text);                               \
        if (!QTest::qVerify(false, #statement, "the text printed just before says why", __FILE__, __LINE__)) \
            return;                                                                                          \
    } while (false)

#define VERIFY_TOLD(statement, text)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (!static_cast<bool>(statement))                                                                   \
            CORVANE_TOLD_FAIL(statement, text);                                                              \
    } while (false)

#define TRY_VERIFY_TOLD(statement, text, timeoutMs)                                                          \
    do                                                                                                       \
    {                                                                                                        \
        if (!QTest::qWaitFor([&]() { return static_cast<bool>(statement); }, (timeoutMs)))                   \
            CORVANE_TOLD_FAIL(statement, text);                                                              \
    } while (false)
