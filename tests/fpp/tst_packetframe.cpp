// Packets and frames: media type conversions, text helpers, dumps, copies
// and references.
#include "fpp/FFmpegException.h"
#include "fpp/Frame.h"
#include "fpp/Packet.h"
#include "fpp/Utils.h"

#include <QtTest>

// Checks the small value types beneath the format contexts: the mapping between MediaType and
// FFmpeg's AVMediaType, the text helpers, and Packet and Frame, which wrap an AVPacket or AVFrame
// and add a media type and a time base. Packets and frames are filled by hand through raw() and
// the setters, then dumped, copied and referenced, so no media file is needed. The dumps are
// compared word for word, so a change to their wording has to be repeated here.
extern "C"
{
#include <libavutil/imgutils.h>
}

using namespace fpp;

// Makes the enum known to Qt's meta-type system. The macro has to stand outside any namespace,
// hence the full name.
Q_DECLARE_METATYPE(fpp::MediaType)

class TestPacketFrame : public QObject
{
    Q_OBJECT
private slots:
    // The first column holds the enum's numbers as literals, so reordering MediaType fails here.
    // They are one above FFmpeg's: video is 1 here and 0 there, because 0 is taken by Unknown.
    void mediaTypeConversions_data()
    {
        QTest::addColumn<int>("mediaType");
        QTest::addColumn<int>("avType");
        QTest::addColumn<QString>("name");
        QTest::newRow("video") << 1 << int(AVMEDIA_TYPE_VIDEO) << "Video";
        QTest::newRow("audio") << 2 << int(AVMEDIA_TYPE_AUDIO) << "Audio";
        QTest::newRow("data") << 3 << int(AVMEDIA_TYPE_DATA) << "Data";
        QTest::newRow("subtitle") << 4 << int(AVMEDIA_TYPE_SUBTITLE) << "Subtitle";
        QTest::newRow("attachment") << 5 << int(AVMEDIA_TYPE_ATTACHMENT) << "Attachment";
    }
    // Converts in both directions, so a pair that is only mapped one way is caught. Both name
    // helpers have to agree as well.
    void mediaTypeConversions()
    {
        QFETCH(int, mediaType);
        QFETCH(int, avType);
        QFETCH(QString, name);
        const auto type = static_cast<MediaType>(mediaType);
        QCOMPARE(int(utils::from_media_type(type)), avType);
        QCOMPARE(utils::to_media_type(static_cast<AVMediaType>(avType)), type);
        QCOMPARE(QString::fromStdString(utils::media_type_to_string(type)), name);
        QCOMPARE(QString::fromStdString(utils::av_media_type_to_string(static_cast<AVMediaType>(avType))),
                 name);
    }

    void conversionFailures()
    {
        // The mapping is not symmetrical: FFmpeg's unknown type converts to Unknown, but
        // converting Unknown back throws, as checked below.
        QVERIFY(utils::to_media_type(AVMEDIA_TYPE_UNKNOWN) == MediaType::Unknown);
        // Takes the call as a callable so that the exception's text can be compared. A failing
        // check inside returns only from this lambda, and the calls after it still run.
        auto expectInvalid = [](auto call, const QString& text)
        {
            try
            {
                call();
                QFAIL("no exception");
            }
            catch (const std::invalid_argument& e)
            {
                QCOMPARE(QString(e.what()), text);
            }
        };
        // EndOfFile (6) marks the end of a stream of packets and has no counterpart among FFmpeg's
        // types.
        expectInvalid([] { utils::from_media_type(MediaType::EndOfFile); },
                      "fpp::utils::from_media_type failed, bad type 6");
        expectInvalid([] { utils::from_media_type(MediaType::Unknown); },
                      "fpp::utils::from_media_type failed, bad type 0");
        // AVMEDIA_TYPE_NB is the number of types, one past the last valid value, so it tests the
        // upper edge.
        expectInvalid([] { utils::to_media_type(AVMEDIA_TYPE_NB); },
                      "fpp::utils::to_media_type failed, bad type 5");
    }

    void textHelpers()
    {
        // 7 is one past EndOfFile. The text helpers answer "Invalid" where the converters throw,
        // so a bad value can still be written to a log.
        QCOMPARE(QString::fromStdString(utils::media_type_to_string(static_cast<MediaType>(7))),
                 QString("Invalid"));
        QCOMPARE(QString::fromStdString(utils::media_type_to_string(MediaType::EndOfFile)), QString("EOF"));
        QCOMPARE(QString::fromStdString(utils::av_media_type_to_string(AVMEDIA_TYPE_UNKNOWN)),
                 QString("Unknown"));
        QCOMPARE(QString::fromStdString(utils::av_media_type_to_string(AVMEDIA_TYPE_NB)), QString("Invalid"));
        // AV_NOPTS_VALUE marks a missing timestamp and is printed as a word. Other negative
        // values, such as -5, are ordinary timestamps.
        QCOMPARE(QString::fromStdString(utils::timestamp_to_string(AV_NOPTS_VALUE)), QString("NOPTS"));
        QCOMPARE(QString::fromStdString(utils::timestamp_to_string(-5)), QString("-5"));
        QCOMPARE(QString::fromStdString(utils::rational_to_string({30000, 1001})), QString("30000/1001"));
        QCOMPARE(QString::fromStdString(utils::pixel_format_to_string(AV_PIX_FMT_YUV420P)),
                 QString("yuv420p"));
        // -1 is FFmpeg's "no format" for pixels, and further down for samples; neither has a name
        // to look up.
        QCOMPARE(QString::fromStdString(utils::pixel_format_to_string(-1)), QString("NONE"));
        QCOMPARE(QString::fromStdString(utils::sample_format_to_string(AV_SAMPLE_FMT_FLTP)), QString("fltp"));
        QCOMPARE(QString::fromStdString(utils::sample_format_to_string(-1)), QString("NONE"));
        // A mask of 0 names no speakers. Two channels alone are not taken to mean stereo here.
        QCOMPARE(QString::fromStdString(utils::channel_layout_to_string(2, 0)),
                 QString("Unknown or unspecified"));
        QCOMPARE(QString::fromStdString(utils::channel_layout_to_string(2, AV_CH_LAYOUT_STEREO)),
                 QString("stereo"));
        QCOMPARE(QString::fromStdString(utils::channel_layout_to_string(1, AV_CH_LAYOUT_MONO)),
                 QString("mono"));
    }

    // A new packet starts with timestamps of 0, not with FFmpeg's "no timestamp" value, and with
    // the time base 0/1, which stands for unset. The mark [_] is the dump of a packet that is not
    // a keyframe.
    void newPacket()
    {
        Packet packet(MediaType::Video);
        QCOMPARE(QString::fromStdString(packet.name()), QString("Packet"));
        QCOMPARE(packet.pts(), 0);
        QCOMPARE(packet.dts(), 0);
        QCOMPARE(packet.timeBase().num, 0);
        QCOMPARE(packet.timeBase().den, 1);
        QCOMPARE(
            QString::fromStdString(packet.toString()),
            QString("Video packet: [_], 0 bytes, dts 0, pts 0, duration 0, time_base 0/1, stream index 0"));
        QCOMPARE(QString::fromStdString(Packet(MediaType::EndOfFile).toString()), QString("EOF packet"));
    }

    void packetCopyAndRef()
    {
        Packet source(MediaType::Audio);
        // Allocates a reference-counted buffer and resets the packet's fields, so flags,
        // timestamps and index have to be set after this call.
        QCOMPARE(av_new_packet(source.raw(), 4711), 0);
        source.raw()->flags |= AV_PKT_FLAG_KEY;
        source.setPts(1200);
        source.setDts(1200);
        source.setDuration(40);
        source.setTimeBase({1, 1000});
        source.setStreamIndex(1);
        QCOMPARE(QString::fromStdString(source.toString()),
                 QString("Audio packet: [I], 4711 bytes, dts 1200, pts 1200, duration 40, time_base 1/1000, "
                         "stream index 1"));

        // Copying takes another reference to the same buffer, so writing into one packet's data
        // would show in the other.
        const Packet copy(source);
        QCOMPARE(copy.type(), MediaType::Audio);
        QCOMPARE(copy.timeBase().den, 1000);
        QCOMPARE(copy.raw()->data, source.raw()->data); // shared buffer
        QVERIFY(copy.isKeyframe());

        // ref() takes over data, timestamps and time base but leaves the packet's own type alone:
        // it stays Video although the source is Audio.
        Packet referenced(MediaType::Video);
        referenced.ref(source);
        QCOMPARE(referenced.type(), MediaType::Video);
        QCOMPARE(referenced.timeBase().den, 1000);
        QCOMPARE(referenced.pts(), 1200);

        // Assignment, unlike ref(), replaces the type as well, so the two dumps are equal.
        Packet assigned(MediaType::Data);
        assigned = source;
        QCOMPARE(assigned.type(), MediaType::Audio);
        QCOMPARE(assigned.raw()->size, 4711);
        QCOMPARE(QString::fromStdString(assigned.toString()), QString::fromStdString(source.toString()));
    }

    void frames()
    {
        Frame data(MediaType::Data);
        QCOMPARE(QString::fromStdString(data.name()), QString("Frame"));
        QCOMPARE(QString::fromStdString(data.toString()), QString("Data frame: -1 bytes"));
        QCOMPARE(Frame(MediaType::Subtitle).size(), quint64(0));

        // Size and format have to be set before av_frame_get_buffer, which works out the planes
        // from them.
        Frame video(MediaType::Video);
        video.raw()->width = 1920;
        video.raw()->height = 1080;
        video.raw()->format = AV_PIX_FMT_YUV420P;
        QCOMPARE(av_frame_get_buffer(video.raw(), 32), 0);
        video.raw()->pict_type = AV_PICTURE_TYPE_I;
        video.setPts(1200);
        video.setTimeBase({1, 1000});
        // YUV 4:2:0 has a full luma plane and two quarter-size chroma planes: 1920 * 1080 + 2 *
        // (960 * 540) = 3110400 bytes.
        QCOMPARE(video.size(), quint64(3110400));
        QCOMPARE(
            QString::fromStdString(video.toString()),
            QString(
                "Video frame: 3110400 bytes, [I], pts 1200, width 1920, height 1080, yuv420p, tb 1/1000"));

        // The copy points at the same picture data and also carries the time base and type.
        const Frame copy(video);
        QCOMPARE(copy.raw()->data[0], video.raw()->data[0]);
        QCOMPARE(copy.timeBase().den, 1000);
        QCOMPARE(copy.type(), MediaType::Video);

        Frame audio(MediaType::Audio);
        audio.raw()->nb_samples = 1024;
        audio.raw()->format = AV_SAMPLE_FMT_FLTP;
        audio.raw()->sample_rate = 44100;
        // The layout has to be known before the buffer is allocated, because planar audio needs
        // one plane for each channel.
        av_channel_layout_default(&audio.raw()->ch_layout, 2);
        QCOMPARE(av_frame_get_buffer(audio.raw(), 32), 0);
        audio.raw()->key_frame = 1;
        audio.setPts(AV_NOPTS_VALUE);
        audio.setTimeBase({1, 44100});
        // 1024 samples * 2 channels * 4 bytes for a float = 8192.
        QCOMPARE(audio.size(), quint64(8192));
        QCOMPARE(QString::fromStdString(audio.toString()),
                 QString("Audio frame: 8192 bytes, [I], pts NOPTS, samples 1024, channel_layout stereo, "
                         "sample_rate 44100, tb 1/44100"));

        // The frame knows how many channels it has but not which speakers they belong to; the dump
        // has to say so instead of guessing stereo.
        Frame unknownLayout(MediaType::Audio);
        unknownLayout.raw()->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        unknownLayout.raw()->ch_layout.nb_channels = 2;
        QVERIFY(QString::fromStdString(unknownLayout.toString())
                    .contains("channel_layout Unknown or unspecified"));
    }
};

QTEST_GUILESS_MAIN(TestPacketFrame)
#include "tst_packetframe.moc"
