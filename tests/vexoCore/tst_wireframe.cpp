/*
 * Checks how message texts become frames on a byte stream and come back. WireFrame::encode turns a
 * JSON array text into a payload, which is a four-byte big-endian length followed by a zlib
 * stream, and adds the terminator "#ENDMSG". FrameReader takes bytes as reads deliver them and
 * cuts them at terminators, and decodePayload or inflatePrefix inflates what was cut within given
 * bounds. The last tests turn decoded text into messages and messages into masked log text. Most
 * expectations are set against plain qCompress and qUncompress, so a change of the format shows up
 * even if encoder and decoder change together.
 */
#include "vexoCore/serverNetwork/FrameReader.h"
#include "vexoCore/serverNetwork/WireDeflater.h"
#include "vexoCore/serverNetwork/WireFrame.h"

#include <QJsonArray>
#include <QtTest>
#include <zlib.h>

#include <atomic>
#include <thread>
#include <vector>

using VexoCore::DTO;
using VexoCore::FrameReader;
using VexoCore::WireFrame;

namespace
{
// A qCompress-style payload with a chosen length field over real zlib data.
QByteArray payloadWithDeclared(quint32 declared, const QByteArray& text)
{
    // qCompress puts the text's length in front of the zlib stream as four big-endian bytes. Only
    // these are overwritten, so the stream stays intact and the claim alone is false: 5000 becomes
    // 00 00 13 88.
    QByteArray p = qCompress(text, 9);
    p[0] = char(declared >> 24);
    p[1] = char(declared >> 16);
    p[2] = char(declared >> 8);
    p[3] = char(declared);
    return p;
}

// Drains the reader until it answers None, which means that the bytes left hold no whole frame.
// Call it after an append; what it leaves stays in the reader for the next one.
QList<QByteArray> cutAll(FrameReader& reader, int* empties = nullptr)
{
    QList<QByteArray> frames;
    QByteArray payload;
    for (;;)
    {
        const auto next = reader.next(payload);
        if (next == FrameReader::Next::None)
            return frames;
        if (next == FrameReader::Next::EmptyFrame)
        {
            // Callers that don't count bare terminators pass no counter.
            if (empties)
                ++*empties;
            // An empty frame must not end the loop, or the frames waiting behind it would stay
            // uncut.
            continue;
        }
        frames.append(payload);
    }
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Readers, buffers and deflaters are local to each test, so no test depends on another
// having run.
class TestWireFrame : public QObject
{
    Q_OBJECT
private slots:
    void singleAndListTexts()
    {
        DTO a{{"FN", "a_trX"}, {"n", 1}};
        DTO b{{"FN", "b_trY"}};
        QCOMPARE(WireFrame::arrayText(a), QByteArray("[") + a.data() + "]");
        const QList<SpDto> list{DTO::makeShared(a), DTO::makeShared(b)};
        // List elements are joined by a comma and a blank, so code that counts or splits messages
        // has to accept blanks after commas.
        QCOMPARE(WireFrame::arrayText(list), QByteArray("[") + a.data() + ", " + b.data() + "]");
        // An empty list gives an empty text, not "[]".
        QVERIFY(WireFrame::arrayText(QList<SpDto>()).isEmpty());

        const QByteArray frame = WireFrame::encode(WireFrame::arrayText(a));
        QVERIFY(frame.endsWith("#ENDMSG"));
        // The 7 is the length of "#ENDMSG"; what remains is a payload that plain qUncompress
        // reads.
        QCOMPARE(qUncompress(frame.left(frame.size() - 7)), WireFrame::arrayText(a));
    }

    void readerCutsFramesInOrderAcrossReads_data()
    {
        // Each number is a position in the whole stream where one read ends and the next begins.
        // An empty list means one read; 3 and -1 are markers that the test translates.
        QTest::addColumn<QList<int>>("splits");
        QTest::newRow("one read") << QList<int>{};
        QTest::newRow("terminator split") << QList<int>{3};
        QTest::newRow("three reads") << QList<int>{1, 9};
        QTest::newRow("byte by byte") << QList<int>{-1};
    }
    void readerCutsFramesInOrderAcrossReads()
    {
        QFETCH(QList<int>, splits);
        // The bare terminator stands between the second and third frames, so [3] is reached only
        // if the reader goes on past an empty frame.
        const QByteArray bytes =
            WireFrame::encode("[1]") + WireFrame::encode("[2]") + "#ENDMSG" + WireFrame::encode("[3]");
        FrameReader reader;
        QList<QByteArray> frames;
        int empties = 0;
        // Draining after each single byte covers each possible split, including those inside the
        // length field, the zlib data and the terminator.
        if (splits == QList<int>{-1})
        {
            for (char c : bytes)
            {
                reader.append(QByteArray(1, c));
                frames += cutAll(reader, &empties);
            }
        }
        else
        {
            int pos = 0;
            for (int cut : splits)
            {
                // The marker 3 becomes the position three bytes before the first frame's end, so
                // one read ends in "#END" and the next starts with "MSG". Other values are used as
                // they are: 1 and 9 give reads of one byte, eight bytes and the rest.
                const int at = cut == 3 ? WireFrame::encode("[1]").size() - 3 : cut;
                reader.append(bytes.mid(pos, at - pos));
                frames += cutAll(reader, &empties);
                pos = at;
            }
            reader.append(bytes.mid(pos));
            frames += cutAll(reader, &empties);
        }
        // QCOMPARE leaves the function when it fails, so the index 2 below is used only when three
        // frames exist.
        QCOMPARE(frames.size(), 3);
        QCOMPARE(empties, 1); // the bare terminator is dropped, not a stall
        QCOMPARE(qUncompress(frames.at(0)), QByteArray("[1]"));
        QCOMPARE(qUncompress(frames.at(2)), QByteArray("[3]"));
        QCOMPARE(reader.pending(), 0);
    }

    void readerKeepsIncompleteTail()
    {
        FrameReader reader;
        reader.append(WireFrame::encode("[1]") + "partial#END");
        QCOMPARE(cutAll(reader).size(), 1);
        // The eleven waiting bytes include the begun terminator, because the reader can't yet tell
        // "#END" from payload.
        QCOMPARE(reader.pending(), int(strlen("partial#END")));
        // The terminator is completed across two reads. "partial" is no zlib stream, yet it is cut
        // like any other payload: judging the content is left to decodePayload.
        reader.append("MSG");
        const auto frames = cutAll(reader);
        QCOMPARE(frames, QList<QByteArray>{QByteArray("partial")});
    }

    void decodeRefusesWhatItCannotBound_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("errorPart");
        // This text is 14 bytes long, the true size against which the declared lengths below are
        // chosen.
        const QByteArray text = "[{\"FN\":\"a_b\"}]";
        QTest::newRow("valid") << qCompress(text, 9) << 1024 << true << QString();
        // Refused on the claim alone: 5000 is above the limit of 1024, though the text itself
        // would fit.
        QTest::newRow("declared above limit")
            << payloadWithDeclared(5000, text) << 1024 << false << QString("above the limit");
        // The claim of 4 passes the limit, but the stream holds 14 bytes, so the refusal has to
        // come while inflating.
        QTest::newRow("inflates beyond declared")
            << payloadWithDeclared(4, text) << 1024 << false << QString("beyond its declared length");
        // The limit is raised to 100000000 so that it can't be the reason. Deflate expands by
        // little more than a thousand to one, so a payload of a few dozen bytes can't hold the
        // million bytes it claims.
        QTest::newRow("declared impossible")
            << payloadWithDeclared(1000000, text) << 100000000 << false << QString("impossible");
        // The explicit size 12 keeps the leading zero bytes, at which a plain C string would end.
        // The length field reads 5 and passes, so the stream itself is what fails.
        QTest::newRow("not zlib") << QByteArray("\x00\x00\x00\x05garbage!", 12) << 1024 << false
                                  << QString("Invalid compressed payload");
        // Two bytes can't hold the four-byte length field.
        QTest::newRow("too short") << QByteArray("ab") << 1024 << false << QString("shorter");
    }
    void decodeRefusesWhatItCannotBound()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, limit);
        QFETCH(bool, ok);
        QFETCH(QString, errorPart);
        // Into a fresh buffer, and into one that holds a longer text of an
        // earlier frame (the link's kept buffer), alone or shared with a copy
        // that must not change.
        const QByteArray earlier(4096, 'x');
        for (const int into : {0, 1, 2})
        {
            QByteArray text;
            QString error;
            // Fills the buffer with 4096 bytes first, so the decode under test meets a text longer
            // than its own.
            if (into > 0)
                QVERIFY(WireFrame::decodePayload(qCompress(earlier, 9), true, 8192, text, error));
            // QByteArray copies share their data until one of them is written. Inflating in place
            // without detaching first would change this copy too, which the last comparison would
            // show.
            const QByteArray copy = into == 2 ? text : QByteArray();
            QCOMPARE(WireFrame::decodePayload(payload, true, limit, text, error), ok);
            if (ok)
                QCOMPARE(text, QByteArray("[{\"FN\":\"a_b\"}]"));
            else
            {
                QVERIFY2(error.contains(errorPart), qPrintable(error));
                // A refusal must also empty the buffer, or a caller could take the earlier frame's
                // text for this one.
                QVERIFY(text.isEmpty());
            }
            if (into == 2)
                QCOMPARE(copy, earlier);
        }
    }

    // The bound on messages counts the array's own elements only: commas in
    // texts, escaped quotes and nested arrays or objects are not messages.
    // Large texts are refused from their first part, compressed or not.
    void messageBoundCountsTheArraysOwnElements_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxMessages");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at the bound") << QByteArray("[{},{},{}]") << 3 << false;
        QTest::newRow("one above") << QByteArray("[{},{},{},{}]") << 3 << true;
        // The second object's text starts with an escaped quote, which must not end it. If it did,
        // the commas after it would count and two messages would look like more.
        QTest::newRow("commas in texts")
            << QByteArray("[{\"a\":\",,,,\"},{\"b\":\"\\\",,,\"}]") << 2 << false;
        // Here the backslash is itself escaped, so the quote after it does end the text and the
        // next comma separates two elements, one above the bound. Taking that quote as escaped
        // would hide the comma and let the text through.
        QTest::newRow("escaped backslash ends a text") << QByteArray("[{\"c\":\"\\\\\"},{}]") << 1 << true;
        // Two elements, an object and an array; the commas at depth two and below don't count.
        QTest::newRow("nested arrays and objects")
            << QByteArray("[{\"a\":[1,2,3,4],\"b\":{\"c\":1,\"d\":2}},[5,6,7]]") << 2 << false;
        QTest::newRow("blanks after commas") << QByteArray("[{}, {}, {}]") << 2 << true;
        // With no outer array there are no messages to count, so even a bound of 1 lets its three
        // members pass.
        QTest::newRow("an object is no array") << QByteArray("{\"a\":1,\"b\":2,\"c\":3}") << 1 << false;
        QTest::newRow("no bound") << QByteArray("[{},{},{},{}]") << -1 << false;
        // Builds 2000001 elements in about 6 MB, well under the 64 MiB limit used below, so only
        // the message bound can refuse it.
        QByteArray many("[{}");
        for (int i = 0; i < 2000000; ++i)
            many.append(",{}");
        many.append(']');
        QTest::newRow("two million") << many << 1000 << true;
    }
    void messageBoundCountsTheArraysOwnElements()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, maxMessages);
        QFETCH(bool, refused);
        for (const bool compressed : {true, false})
        {
            QByteArray decoded;
            QString error;
            // Starts as the opposite of the expected answer, so the call has to write the flag
            // both when it refuses and when it accepts.
            bool tooMany = !refused;
            // Uncompressed, the payload is the bare text without a length field.
            const QByteArray payload = compressed ? qCompress(text, 9) : text;
            QCOMPARE(WireFrame::decodePayload(payload, compressed, 64 * 1024 * 1024, decoded, error,
                                              maxMessages, &tooMany),
                     !refused);
            QCOMPARE(tooMany, refused);
            QCOMPARE(decoded, refused ? QByteArray() : text);
        }
    }

    // A payload is inflated stepwise while its shape is counted, and in one
    // pass otherwise: both give the same text, or refuse it for the same
    // reason, whatever the stream holds.
    void inflateInOnePassJudgesAsTheStepwiseOne_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("errorPart");
        const QByteArray text = "[{\"FN\":\"a_b\",\"padding\":\"" + QByteArray(300000, 'a') + "\"}]";
        const QByteArray payload = qCompress(text, 9);
        const QString invalid("Invalid compressed payload");
        QTest::newRow("a long run of one byte") << payload << text << QString();
        QTest::newRow("stored, not compressed") << qCompress(text, 0) << text << QString();
        // The declared length is an upper bound, not an exact size: 301027 declared for 300027
        // bytes is accepted, and the result has the true size.
        QTest::newRow("declared longer than the text")
            << payloadWithDeclared(quint32(text.size() + 1000), text) << text << QString();
        QTest::newRow("bytes after the stream's end") << payload + "trailing" << text << QString();
        QTest::newRow("declared one byte short") << payloadWithDeclared(quint32(text.size() - 1), text)
                                                 << QByteArray() << QString("beyond its declared length");
        // Nine bytes take away zlib's four-byte checksum and the end of the compressed data, so
        // the stream never reports its end.
        QTest::newRow("cut short") << payload.left(payload.size() - 9) << QByteArray() << invalid;
        QByteArray checksum = payload;
        // The last byte belongs to the checksum. All the text inflates correctly before the
        // mismatch appears, so output may not be accepted until the stream has ended.
        checksum[checksum.size() - 1] = char(checksum.at(checksum.size() - 1) ^ 0x01);
        QTest::newRow("a wrong checksum") << checksum << QByteArray() << invalid;
        QByteArray header = payload;
        header[4] = char(0x79); // window bits past zlib's
        QTest::newRow("a damaged header") << header << QByteArray() << invalid;
    }
    void inflateInOnePassJudgesAsTheStepwiseOne()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, text);
        QFETCH(QString, errorPart);
        for (const bool counted : {true, false})
        {
            // Leftover text shows whether a refusal clears the buffer on both paths.
            QByteArray decoded("an earlier frame's text");
            QString error;
            qint64 values = 0;
            VexoCore::JsonShape::Verdict verdict = VexoCore::JsonShape::Verdict::Within;
            const bool ok = counted ? WireFrame::decodePayload(payload, true, 1024 * 1024, decoded, error, {},
                                                               &verdict, &values)
                                    : WireFrame::decodePayload(payload, true, 1024 * 1024, decoded, error);
            QVERIFY2(ok == errorPart.isEmpty(), qPrintable(QString("%1: %2").arg(counted).arg(error)));
            QCOMPARE(decoded, text);
            QVERIFY2(error.contains(errorPart), qPrintable(error));
            // A broken stream is reported through the return value and error; the verdict speaks
            // only of the JSON's shape and stays Within.
            QCOMPARE(verdict, VexoCore::JsonShape::Verdict::Within);
        }
    }

    // A connection's own deflater makes each frame's payload the same bytes
    // as qCompress at level 9, frame after frame with one state, and the
    // frame decodes to its text.
    void deflaterKeptFromFrameToFrameCompressesAsQCompress()
    {
        QByteArray mixed;
        // A fixed seed gives the same barely compressible bytes in each run. The unsigned product
        // wraps by definition, and the top byte is taken because the low bits of such a generator
        // repeat quickly.
        quint32 seed = 12345;
        for (int i = 0; i < 200000; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            mixed.append(char(seed >> 24));
        }
        // Short, highly repetitive, barely compressible and empty texts follow one another, so
        // state left over from one kind would change the bytes of the next.
        const QList<QByteArray> texts{"[{\"FN\":\"auth_srKeyIsNotMatch\"}]", QByteArray(1024 * 1024, 'a'),
                                      mixed, QByteArray(), "[{\"FN\":\"a_b\"}]"};
        VexoCore::WireDeflater deflater;
        // The second round starts with a deflater that has already served each text.
        for (int round = 0; round < 2; ++round)
            for (const QByteArray& text : texts)
            {
                const QByteArray frame = WireFrame::encode(text, true, &deflater);
                QCOMPARE(frame, WireFrame::encode(text, true));
                QCOMPARE(frame.chopped(WireFrame::terminator().size()), qCompress(text, 9));
                QByteArray decoded;
                QString error;
                QVERIFY2(WireFrame::decodePayload(frame.chopped(WireFrame::terminator().size()), true,
                                                  64 * 1024 * 1024, decoded, error),
                         qPrintable(error));
                QCOMPARE(decoded, text);
            }
    }

    // Senders without a deflater of their own (connections that answer
    // once) share the process's: frames made by many threads at once, more
    // than it keeps, are each the bytes qCompress makes of their own text.
    void sharedDeflatersServeThreadsAtOnce()
    {
        // Twice as many threads as deflaters kept, so senders can find none free and must still
        // get correct frames.
        constexpr int Threads = 2 * VexoCore::WireDeflater::KeptShared;
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back(
                [t, &wrong]
                {
                    for (int i = 0; i < 200; ++i)
                    {
                        // The number differs for each thread and step, and the padding varies in
                        // length and letter, so data mixed between threads would change the bytes.
                        const QByteArray text = QByteArray("[{\"FN\":\"auth_saFailed\",\"n\":") +
                                                QByteArray::number(t * 1000 + i) + "}]" +
                                                QByteArray(i * 37 % 3000, char('a' + t));
                        // Mismatches are only counted here, since a failing QCOMPARE would return
                        // from the lambda and not from the test.
                        if (WireFrame::encode(text, true) != qCompress(text, 9) + WireFrame::terminator())
                            ++wrong;
                    }
                });
        // Joining comes before the count is read, and also before the vector goes: destroying a
        // thread that is still joinable ends the process.
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }

    // A reader that leaves frames waiting while bytes keep coming drops its
    // front as it grows, and still cuts every frame whole, in order, and
    // knows the stream position of what it has cut.
    void readerWithFramesWaitingKeepsOrderAndPositions()
    {
        FrameReader reader;
        QList<QByteArray> sent;
        QList<QByteArray> cut;
        qint64 streamBytes = 0;
        for (int i = 0; i < 200; ++i)
        {
            const QByteArray text = "[" + QByteArray::number(i) + "," + QByteArray(i * 37 % 500, 'x') + "]";
            const QByteArray frame = WireFrame::encode(text);
            sent << text;
            // Split across reads, one byte of the terminator in the next.
            reader.append(frame.left(frame.size() - 1));
            reader.append(frame.right(1));
            streamBytes += frame.size();
            // Counts each byte ever appended, whether its frame has been cut or still waits.
            QCOMPARE(reader.appended(), streamBytes);
            // Every third read, the two oldest frames waiting are cut.
            for (int n = 0; i % 3 == 2 && n < 2; ++n)
            {
                // Three frames arrive for each two cut, so the backlog grows by one a round and a
                // frame is there for both calls. After 200 frames, 132 have been cut and 68 wait.
                QByteArray payload;
                QCOMPARE(reader.next(payload), FrameReader::Next::Frame);
                cut << qUncompress(payload);
            }
        }
        cut += [&]
        {
            QList<QByteArray> rest;
            for (const QByteArray& payload : cutAll(reader))
                rest << qUncompress(payload);
            return rest;
        }();
        QCOMPARE(cut, sent);
        // The position includes terminators, so it meets the appended total once nothing waits.
        QCOMPARE(reader.taken(), streamBytes);
        QCOMPARE(reader.pending(), 0);
        // Clearing also restarts the stream positions at zero.
        reader.clear();
        QCOMPARE(reader.appended(), 0);
    }

    // The head of a frame's text is inflated alone: exactly the text's
    // first bytes (all of a shorter one), whatever follows; a payload that
    // fails before them gives nothing.
    void prefixIsTheTextsHead_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("head");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray text = "[{\"FN\":\"x\",\"pad\":\"" + QByteArray(8 * 1024 * 1024, 'a') + "\"}]";
        QTest::newRow("head of 8 MiB") << qCompress(text, 9) << 64 << true << text.left(64);
        QTest::newRow("shorter text") << qCompress("[1]", 9) << 64 << true << QByteArray("[1]");
        // Success with no output: the return value, not the size of the result, tells an empty
        // text from a failed one.
        QTest::newRow("empty text") << qCompress(QByteArray(), 9) << 64 << true << QByteArray();
        QByteArray damaged = qCompress(text, 9);
        // Index 4 is the first byte after the length field, so the stream fails before it yields a
        // byte.
        damaged[4] = char(0xFF);
        QTest::newRow("damaged stream") << damaged << 64 << false << QByteArray();
        QTest::newRow("no length field") << QByteArray("ab") << 64 << false << QByteArray();
    }
    void prefixIsTheTextsHead()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, head);
        QFETCH(bool, read);
        QFETCH(QByteArray, expected);
        QByteArray out("left over");
        QCOMPARE(WireFrame::inflatePrefix(payload, head, out), read);
        QCOMPARE(out, expected);
        // The state kept for the next look starts afresh.
        QVERIFY(WireFrame::inflatePrefix(qCompress("[2,3]", 9), 4, out));
        // Four of the five bytes are asked for. After the damaged row this also shows that a
        // failed stream doesn't spoil the kept state.
        QCOMPARE(out, QByteArray("[2,3"));
    }

    void zipBombIsRefusedWithoutInflating()
    {
        // 64 MiB of zeros compress to about 64 KiB; the claim of a small size
        // must not let it grow past that.
        const QByteArray big(64 * 1024 * 1024, '\0');
        // The honest length field claims 64 MiB, so the first call is refused by the 1 MiB limit
        // from that field.
        QByteArray bomb = qCompress(big, 9);
        QByteArray text;
        QString error;
        QVERIFY(!WireFrame::decodePayload(bomb, true, 1024 * 1024, text, error));
        QVERIFY(error.contains("above the limit"));
        // The bytes 00 00 10 00 read as 4096, under the limit, so now only the check while
        // inflating can stop it.
        bomb[0] = bomb[1] = 0;
        bomb[2] = 0x10; // claims 4 KiB
        bomb[3] = 0;
        QVERIFY(!WireFrame::decodePayload(bomb, true, 1024 * 1024, text, error));
        QVERIFY(error.contains("beyond its declared length"));
        QVERIFY(text.isEmpty());
    }

    void parseSortsArraysObjectsAndErrors()
    {
        QList<DTO> messages;
        QJsonObject object;
        QString error;
        QCOMPARE(WireFrame::parseMessages("[{\"FN\":\"a_b\"}, 5, \"x\"]", messages, object, error),
                 WireFrame::Parsed::Array);
        // Elements that aren't objects keep their place, so message indexes match those of the
        // array.
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages.at(0).value("FN").toString(), QString("a_b"));
        QVERIFY(messages.at(1).isEmpty()); // a non-object element is an empty message
        // The same output variables are reused; for a lone object the result goes to object and
        // not to messages.
        QCOMPARE(WireFrame::parseMessages("{\"FN\":\"a_b\"}", messages, object, error),
                 WireFrame::Parsed::NotArray);
        QCOMPARE(object.value("FN").toString(), QString("a_b"));
        // An empty text is a parse error with a reason, not an empty list.
        QCOMPARE(WireFrame::parseMessages("", messages, object, error), WireFrame::Parsed::ParseError);
        QVERIFY(!error.isEmpty());
    }

    void maskedTextHidesSecrets()
    {
        const QList<DTO> messages{DTO{{"FN", "auth_trAuth"}, {"sign", "admin"}, {"SID", "topsecret"}},
                                  DTO{{"wrappedMessage", QJsonObject{{"pwd", "hidden1"}}}, {"key", "k3y"}}};
        // "hidden1" sits inside a nested object, so masking has to go below the top level, while
        // values under ordinary keys such as "sign" stay readable.
        const QString text = WireFrame::maskedText(messages);
        QVERIFY(text.contains("admin"));
        for (const char* secret : {"topsecret", "hidden1", "k3y"})
            QVERIFY2(!text.contains(secret), qPrintable(text));
    }

    // Log text of a message: short ones whole, long ones cut after the fixed
    // length with the size of the whole message text named; secrets masked
    // in what is shown.
    void logTextIsBoundedAndNamesTheFullSize()
    {
        // "%10%" looks like a placeholder of QString::arg, so text passed through such formatting
        // would come out altered. The size 999 must not appear, since nothing is cut.
        const QList<DTO> shortList{DTO{{"FN", "a_trB"}, {"SID", "s3cret"}, {"like", "%10%"}}};
        QCOMPARE(WireFrame::logText(shortList, 999), WireFrame::maskedText(shortList));

        QJsonArray entries;
        // A thousand entries push the masked text past LogTextLimit, so the cutting path runs.
        for (int i = 0; i < 1000; ++i)
            entries.append(QJsonObject{{"id", i}, {"login", "admin"}, {"password", QString("pw-%1").arg(i)}});
        const DTO reply{{"FN", "devicePassword_saGetList"}, {"entries", entries}};
        const QByteArray text = WireFrame::arrayText(reply);
        const QString full = WireFrame::maskedText(QList<DTO>{reply});
        // The size named is that of the unmasked message text, passed in by the caller, not the
        // length of the masked line.
        const QString note = QString("... [cut, %1 bytes in all]").arg(text.size());
        // Lists of values and lists of shared pointers must give the same line.
        const QList<QString> shown{
            WireFrame::logText(QList<DTO>{reply}, text.size()),
            WireFrame::logText(QList<SpDto>{std::make_shared<DTO>(reply)}, text.size())};
        for (const QString& line : shown)
        {
            QCOMPARE(line, full.left(WireFrame::LogTextLimit) + note);
            QVERIFY(line.startsWith("[{\"FN\":\"devicePassword_saGetList\""));
            QVERIFY(!line.contains("pw-"));
        }
        // A single message is logged without the list's opening bracket, so its expected text
        // starts one character later but is just as long.
        QCOMPARE(WireFrame::logText(reply, text.size()), full.mid(1, WireFrame::LogTextLimit) + note);
        // A negative size means it isn't known, and the note then names none.
        QCOMPARE(WireFrame::logText(reply, -1), full.mid(1, WireFrame::LogTextLimit) + "... [cut]");
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWireFrame)
#include "tst_wireframe.moc"
