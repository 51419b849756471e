// Wrapper base: object names and dumps, shared holders, exceptions, the
// console logger's line form, and the dictionary's report of unused options.
#include "fpp/Dictionary.h"
#include "fpp/FFmpegException.h"
#include "fpp/Logger.h"
#include "fpp/SharedFFmpegObject.h"
#include "support/LogCapture.h"

#include <QRegularExpression>
#include <QtTest>
#include <atomic>

// This C header has no C++ guard of its own; without the block its functions would get C++ names
// and fail to link.
extern "C"
{
#include <libavutil/log.h>
}

using namespace fpp;

namespace
{
// Never given an object, so it shows what raw() does on null.
class EmptyCodecHolder : public SharedFFmpegObject<AVCodecContext>
{
};
// The library only declares SwrContext and hides its content, so this also covers a holder of an
// incomplete type.
class EmptySwrHolder : public SharedFFmpegObject<SwrContext>
{
};
// The negative code must make the check throw. If it did not, the return would lead the caller to
// its QFAIL.
int guardedFailure()
{
    FPP_CHECK(-5, "avcodec_parameters_copy", "fpp::Parameters::Parameters");
    return 0;
}
// Leaves the date fields at zero, as the log line shows only the time of day.
std::tm timeOfDay(int h, int m, int s)
{
    std::tm t{};
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}
} // namespace

class TestBase : public QObject
{
    Q_OBJECT
private slots:
    void objectDump()
    {
        Dictionary dictionary({});
        QCOMPARE(QString::fromStdString(dictionary.name()), QString("Dictionary"));
        const QString dump = QString::fromStdString(dictionary.toString());
        // The number differs between objects and runs and may be negative, so only its form is
        // checked.
        QVERIFY2(QRegularExpression("^\\[Dictionary:-?\\d+\\]$").match(dump).hasMatch(), qPrintable(dump));
        Object plain;
        QCOMPARE(QString::fromStdString(plain.name()), QString("Object"));
        // Setting a name to itself must keep it, even if name() returns a reference to the stored
        // string.
        plain.setName(plain.name());
        QCOMPARE(QString::fromStdString(plain.name()), QString("Object"));
    }

    void rawOnEmptyHolderThrows()
    {
        EmptyCodecHolder codec;
        QVERIFY(codec.isNull());
        // Caught by hand rather than with the macro used below, because the text is compared too.
        try
        {
            codec.raw();
            QFAIL("no exception");
        }
        catch (const std::runtime_error& e)
        {
            QCOMPARE(QString(e.what()),
                     QString("fpp::SharedFFmpegObject<struct AVCodecContext>::raw failed: object is null"));
        }
        EmptySwrHolder swr;
        QVERIFY_EXCEPTION_THROWN(swr.raw(), std::runtime_error);
    }

    void exceptionTexts()
    {
        FFmpegException e("Cannot open Video decoder h264", -22);
        QCOMPARE(QString(e.what()), QString("Cannot open Video decoder h264: -22"));
        // An exception may be copied while it is thrown, so the copy has to carry the same text.
        FFmpegException copy = e;
        QCOMPARE(QString(copy.what()), QString(e.what()));
        QVERIFY(QString(FFmpegException("x", -11).what()).endsWith(": -11"));
        try
        {
            guardedFailure();
            QFAIL("no exception");
        }
        catch (const FFmpegException& e)
        {
            const QString text = e.what();
            // The number behind the function name is left open, so moving code about does not
            // break the test.
            QVERIFY2(QRegularExpression(
                         "^avcodec_parameters_copy failed: fpp::Parameters::Parameters\\(\\):\\d+ : 0$")
                         .match(text)
                         .hasMatch(),
                     qPrintable(text));
        }
    }

    void lineForm_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("msecs");
        QTest::addColumn<QString>("expected");
        // Names are filled up with blanks to 15 characters, so "Dictionary" gets five, and 5 ms is
        // written as 005.
        QTest::newRow("info, padded name")
            << 3 << "Dictionary" << 0 << 5 << "[info][0000][00:00:00.005][Dictionary     ] hello";
        QTest::newRow("warn") << 2 << "utils" << 14 << 507
                              << "[warn][0000][14:00:00.507][utils          ] hello";
        QTest::newRow("error") << 1 << "DecCtx h264" << 9 << 42
                               << "[err ][0000][09:00:00.042][DecCtx h264    ] hello";
        QTest::newRow("15 characters")
            << 3 << "ABCDEFGHIJKLMNO" << 23 << 999 << "[info][0000][23:00:00.999][ABCDEFGHIJKLMNO] hello";
        // A name above 15 characters is neither cut nor padded; the column just grows.
        QTest::newRow("longer name") << 3 << "interrupt_callback" << 1 << 0
                                     << "[info][0000][01:00:00.000][interrupt_callback] hello";
        // formatLine still gives level 0 a blank tag, while log() writes nothing for
        // LogLevel::None, as levelsAndParts checks.
        QTest::newRow("level 0") << 0 << "x" << 0 << 0 << "[   ][0000][00:00:00.000][x              ] hello";
        QTest::newRow("other level") << 7 << "x" << 0 << 0
                                     << "[?][0000][00:00:00.000][x              ] hello";
    }
    void lineForm()
    {
        QFETCH(int, level);
        QFETCH(QString, name);
        QFETCH(int, hour);
        QFETCH(int, msecs);
        QFETCH(QString, expected);
        // The cast lets the table pass 7, a level without a tag of its own, which must come out as
        // a question mark.
        const std::string line = Logger::formatLine(static_cast<LogLevel>(level), name.toStdString(), "hello",
                                                    timeOfDay(hour, 0, 0), msecs);
        QCOMPARE(QString::fromStdString(line), expected);
    }

    void levelsAndParts()
    {
        fppTest::LogCapture capture;
        log("tester", LogLevel::None, "never");
        log("tester", LogLevel::Error, "e ", 1);
        // The parts are joined without separators, so the blanks come from the arguments. A
        // rational is written as numerator/denominator.
        log("tester", LogLevel::Warning, "w ", -2, " ", AVRational{30000, 1001});
        log("tester", LogLevel::Info, "i ", std::string("text"));
        const QStringList lines = capture.lines();
        // Four calls but three lines, since None is dropped. A mismatch returns here, which keeps
        // the indexing below in range.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith("[err ][0000]["));
        QVERIFY(lines[0].endsWith("][tester         ] e 1"));
        QVERIFY(lines[1].endsWith("] w -2 30000/1001"));
        QVERIFY(lines[2].startsWith("[info]"));
        QVERIFY(lines[2].endsWith("] i text"));
        QVERIFY(capture.text().find("never") == std::string::npos);
        // log() takes the real time, so only the form of the time stamp can be checked.
        QVERIFY(QRegularExpression("^\\[err \\]\\[0000\\]\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\]")
                    .match(lines[0])
                    .hasMatch());
    }

    void dictionaryKeepsLaterValue()
    {
        // The second entry replaces the first under the same key, leaving one entry with the value
        // 2.
        Dictionary dictionary({{"threads", "1"}, {"threads", "2"}});
        const AVDictionaryEntry* entry = av_dict_get(*dictionary.get(), "threads", nullptr, 0);
        QVERIFY(entry);
        QCOMPARE(QString(entry->value), QString("2"));
        QCOMPARE(av_dict_count(*dictionary.get()), 1);
        // av_dict_free also sets the pointer to null, so the destructor finds no entry left to
        // report.
        av_dict_free(dictionary.get()); // as if an open call had taken it
    }

    void emptyDictionaryIsSilent()
    {
        fppTest::LogCapture capture;
        {
            Dictionary dictionary({});
            // FFmpeg represents an empty dictionary by a null pointer. The inner block ends the
            // object while the capture still listens.
            QVERIFY(*dictionary.get() == nullptr);
        }
        QCOMPARE(capture.text(), std::string());
    }

    // FFmpeg's errors on a thread inside a cut-off scope are warnings once
    // its stop flag is up (a stream cut short on purpose), errors before
    // and outside it; a parser's complaint at a stream joined mid-way and
    // the RTP receiver's at a sender's new sequence are warnings.
    void ffmpegErrorsAfterAStopAreWarnings()
    {
        // Declared before the scope that holds its address, so it outlives the scope.
        std::atomic<bool> stop{false};
        fppTest::LogCapture capture;
        av_log(nullptr, AV_LOG_ERROR, "before the scope\n");
        {
            const Logger::CutOffScope scope(&stop);
            av_log(nullptr, AV_LOG_ERROR, "flag down\n");
            // Raised while the scope is already open: the level must follow the flag's value at
            // each message, not the one at the scope's start.
            stop = true;
            av_log(nullptr, AV_LOG_ERROR, "flag up\n");
        }
        av_log(nullptr, AV_LOG_ERROR, "after the scope\n");
        // The H.264 parser's complaint at a stream joined mid-way (each
        // camera (re)connect) is a warning anywhere.
        av_log(nullptr, AV_LOG_ERROR, "missing picture in access unit with size 4123\n");
        // A sender that began again (the media server restarted) starts a
        // new sequence on the same port.
        av_log(nullptr, AV_LOG_ERROR, "RTP: PT=60: bad cseq 0682 expected=0f97\n");
        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 6);
        // The third line is a warning because of the flag, the last two because of their text,
        // with no scope open.
        const QStringList levels{"[err ]", "[err ]", "[warn]", "[err ]", "[warn]", "[warn]"};
        const QStringList texts{"before the scope",
                                "flag down",
                                "flag up",
                                "after the scope",
                                "missing picture in access unit with size 4123",
                                "RTP: PT=60: bad cseq 0682 expected=0f97"};
        for (int i = 0; i < 6; ++i)
        {
            QVERIFY2(lines[i].startsWith(levels[i]) && lines[i].endsWith(texts[i]), qPrintable(lines[i]));
            // Only the start of the name is checked, so whatever follows "FFmpeg" in that field is
            // left open.
            QVERIFY2(lines[i].contains("[FFmpeg"), qPrintable(lines[i]));
        }
    }

    void unusedOptionReportedOnce()
    {
        // A real open call takes the options it knows and leaves the rest.
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        fppTest::LogCapture capture;
        {
            Dictionary dictionary({{"threads", "1"}, {"no_such_option", "42"}});
            // avcodec_open2 removes the options it used from the dictionary, so "threads" goes and
            // "no_such_option" stays. The destructor reports it at the end of this block, while
            // the capture is still active.
            QCOMPARE(avcodec_open2(context, codec, dictionary.get()), 0);
        }
        avcodec_free_context(&context);
        const QStringList lines = capture.lines();
        // A single line also shows that the option that was used is not reported.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("[warn]"), qPrintable(lines[0]));
        QVERIFY2(lines[0].endsWith("[Dictionary     ] Unused option: no_such_option 42"),
                 qPrintable(lines[0]));
    }
};

// Creates a core application without any GUI, so the suite runs without a display.
QTEST_GUILESS_MAIN(TestBase)
#include "tst_base.moc"
