// Error texts: what a client is told holds the message only, and the log
// names the source file of a location relative to the source tree.
#include "vexoCore/ErrorText.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"

#include <QtTest>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>
#include <stdexcept>

using VexoCore::ErrorText;

// The first test compares the message cut out for clients with the raw error text, row by row. The
// second writes through a real logger into a string and checks how source paths are shortened
// there.
class TestErrorText : public QObject
{
    Q_OBJECT

private slots:
    void messageWithoutLocations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Expands to this file's own location, so the rows hold what the build really produces.
        // QString::arg puts it in at each %1, so a row with two markers gets it twice.
        const QString located = VEXO_LOCATION;
        // The blank at the end of the raw text is dropped as well as the location and the dot
        // after it.
        QTest::newRow("thrown with a location")
            << QString("%1. Failed to get it by key: 'k' ").arg(located) << "Failed to get it by key: 'k'";
        QTest::newRow("located without a dot")
            << QString("%1 Server already run").arg(located) << "Server already run";
        QTest::newRow("located with a comma")
            << QString("%1, order value is out of set").arg(located) << "order value is out of set";
        // In this form the message is the part quoted after descriptions, so the closing quote and
        // full stop have to go too.
        QTest::newRow("a location quoted as the pointer check's")
            << QString("'%1', line: '484' descriptions: 'role is wrong'.").arg(located) << "role is wrong";
        QTest::newRow("located twice")
            << QString("%1. %1. Undefined database driver").arg(located) << "Undefined database driver";
        // The location is a function signature here and not a file path, so it cannot be
        // recognised by a file name.
        QTest::newRow("null pointer")
            << "'SharedPointerEx: inline T *QSharedPointer::operator->() const', line: '56' descriptions: "
               "'Pointer is null!'."
            << "Pointer is null!";
        // Two layers: first the quoted description is taken out of the outer text, then the inner
        // location is cut from it.
        QTest::newRow("a caught exception quoted")
            << QString("%1 exception, , description: '%1. Key is empty!'.").arg(located) << "Key is empty!";
        QTest::newRow("no location") << "Key is not match!"
                                     << "Key is not match!";
        QTest::newRow("a path in the message stays") << "Failed to open '/var/lib/x.db'"
                                                     << "Failed to open '/var/lib/x.db'";
        // A database error: the statement and its values stay in the log.
        QTest::newRow("database error with values")
            << QString(
                   "%1, query exec error. lastQuery: 'UPDATE users SET pwd=:pwd WHERE id=:id', lastError: "
                   "'database is locked Unable to fetch row', paramValuesString: (:id: '3', :pwd: '***', )")
                   .arg(located)
            << "query exec error: database is locked Unable to fetch row";
        // The values follow the closing quote directly, so the end of the error cannot be found by
        // looking for a comma.
        QTest::newRow("database error without a comma before the values")
            << QString("%1, query exec error. lastQuery: 'SELECT 1', lastError: 'gone'paramValuesString: ()")
                   .arg(located)
            << "query exec error: gone";
        QTest::newRow("PostgreSQL quotes the statement's line")
            << QString(
                   "%1, query prepare error. lastQuery: 'SELEC id FROM device', lastError: 'ERROR:  syntax "
                   "error at or near \"SELEC\"\nLINE 1: SELEC id FROM device\n        ^\n(42601) QPSQL: "
                   "Unable to prepare statement'")
                   .arg(located)
            << "query prepare error: ERROR:  syntax error at or near \"SELEC\"";
        QTest::newRow("database error quoted in a caught exception")
            << QString(
                   "%1 exception, , description: '%1, query exec error. lastQuery: 'DELETE FROM archive', "
                   "lastError: 'no connection to the server'.")
                   .arg(located)
            << "query exec error: no connection to the server";
    }
    void messageWithoutLocations()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(ErrorText::messageOf(text), message);
        // Applied to every row, so that a new row cannot let a line number or a statement through,
        // even if its expected text was written wrongly.
        QVERIFY(!ErrorText::messageOf(text).contains(" line: "));
        QVERIFY(!ErrorText::messageOf(text).contains("lastQuery"));
    }

    // Whatever path the compiler gave the file, the log names it from the
    // top of the source tree; other paths in the text stay as they are.
    void logNamesSourceFilesRelativeToTheTree()
    {
        // Declared before the logger, because the sink keeps a reference to this stream and must
        // not outlive it.
        std::ostringstream written;
        auto logger = std::make_shared<spdlog::logger>(
            "errorTextTest", std::make_shared<spdlog::sinks::ostream_sink_mt>(written));
        // Prints the bare message without time or level, so a line begins with the location
        // itself.
        logger->set_pattern("%v");
        spdlog::register_logger(logger);
        // The location is passed twice, once as an argument and once within the exception's text.
        // Both must be shortened, which is why the count below is 2.
        VexoCore::Log::exception(
            "errorTextTest", VEXO_LOCATION,
            std::runtime_error(
                QString("%1. Failed to open '/tmp/x/y.cpp'").arg(VEXO_LOCATION).toStdString()));
        VexoCore::Log::info("errorTextTest", QString("Not a location: ../etc/corvane.conf"));
        // Takes the name out of spdlog's registry, which would refuse to register it a second
        // time.
        spdlog::drop("errorTextTest");
        const QStringList lines = QString::fromStdString(written.str()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QString first = lines.at(0);
        QVERIFY2(first.startsWith("tests/vexoCore/tst_errortext.cpp::"), qPrintable(first));
        QCOMPARE(first.count("tests/vexoCore/tst_errortext.cpp::"), 2);
        // This path also ends in .cpp, but it is part of the message and not a location, so it
        // stays whole.
        QVERIFY2(first.contains("'/tmp/x/y.cpp'"), qPrintable(first));
        // A relative path that starts with two dots could be taken for one the compiler gave.
        // Without the rest of a location it must come through unchanged.
        QCOMPARE(lines.at(1), QString("Not a location: ../etc/corvane.conf"));
    }
};

QTEST_GUILESS_MAIN(TestErrorText)
#include "tst_errortext.moc"
