// Rescaling and resampling: sizes, properties and time bases of rescaled
// frames; resampled audio cut into encoder-sized frames with continuous pts,
// accepted by the AAC encoder.
#include "fpp/AudioParameters.h"
#include "fpp/EncoderContext.h"
#include "fpp/FFmpegException.h"
#include "fpp/FrameConverter.h"
#include "fpp/ResampleContext.h"
#include "fpp/RescaleContext.h"
#include "fpp/Utils.h"
#include "fpp/VideoParameters.h"
#include "support/LogCapture.h"

#include <QtTest>
#include <cmath>

// FFmpeg's headers are plain C without their own linkage guards; without this block the linker
// would look for C++ names.
extern "C"
{
#include <libavutil/pixdesc.h>
}

using namespace fpp;

namespace
{
// Bundles the settings that both ends of a resampler need. A frame size of 0 leaves the value open
// for an encoder to fill in when it is opened with these parameters.
std::shared_ptr<AudioParameters> audioParams(int rate, int format, std::uint64_t layout, int frameSize,
                                             AVRational timeBase)
{
    auto p = std::make_shared<AudioParameters>();
    p->setSampleRate(rate);
    p->setSampleFormat(format);
    p->setChannelLayout(layout);
    p->setFrameSize(frameSize);
    p->setTimeBase(timeBase);
    return p;
}

// A frame of a 440 Hz sine in the parameters' format, starting at sample offset.
Frame sineFrame(const AudioParameters& p, int samples, std::int64_t offset, std::int64_t pts)
{
    Frame frame(MediaType::Audio);
    frame.raw()->nb_samples = samples;
    frame.raw()->format = p.sampleFormat();
    frame.raw()->sample_rate = p.sampleRate();
    // The sample count, format and channel layout must all be set before the buffer is requested,
    // since its size follows from them.
    av_channel_layout_from_mask(&frame.raw()->ch_layout, p.channelLayout());
    av_frame_get_buffer(frame.raw(), 32);
    const int channels = p.channels();
    // Planar formats have one data pointer per channel, packed ones a single pointer with the
    // channels interleaved. In packed stereo, sample 3 of channel 1 is at index 3 * 2 + 1 = 7; in
    // planar stereo it is at index 3 of the second plane.
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(p.sampleFormat()));
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // Counting from the offset keeps the phase running from one frame to the next, so
            // consecutive frames join without a jump. All channels get the same value, at half of
            // full scale.
            const float value = float(0.5 * std::sin(2 * M_PI * 440 * double(offset + i) / p.sampleRate()));
            // Both 16-bit formats are scaled to integers here. Every other format takes the float
            // branch, so callers may only pass 16-bit or float formats.
            if (p.sampleFormat() == AV_SAMPLE_FMT_S16 || p.sampleFormat() == AV_SAMPLE_FMT_S16P)
            {
                auto* data = reinterpret_cast<int16_t*>(frame.raw()->data[planar ? c : 0]);
                data[planar ? i : i * channels + c] = int16_t(value * 32767);
            }
            else
            {
                auto* data = reinterpret_cast<float*>(frame.raw()->data[planar ? c : 0]);
                data[planar ? i : i * channels + c] = value;
            }
        }
    frame.setPts(pts);
    frame.setTimeBase(p.timeBase());
    return frame;
}
// Builds a picture of one brightness: luma in the first plane and the neutral value 128 in the
// chroma planes. It works for planar and semi-planar 8-bit YUV formats, and no pts is set.
Frame grey(int width, int height, AVPixelFormat format, int luma)
{
    Frame frame(MediaType::Video);
    frame.raw()->width = width;
    frame.raw()->height = height;
    frame.raw()->format = format;
    av_frame_get_buffer(frame.raw(), 32);
    av_frame_make_writable(frame.raw());
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // The first missing plane ends the loop, so NV12 fills two planes and yuv420p three.
    for (int plane = 0; plane < 4 && frame.raw()->data[plane]; ++plane)
    {
        // The chroma height rounds up, so 241 rows of 4:2:0 have 121 chroma rows; plain halving
        // would leave the last one unset. For 4:2:2 the shift is 0 and the full height is used.
        const int rows = plane == 0 ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
        memset(frame.raw()->data[plane], plane == 0 ? luma : 128,
               size_t(frame.raw()->linesize[plane] * rows));
    }
    frame.setTimeBase({1, 90000});
    return frame;
}
} // namespace

// Needs no media files: pictures and sound are made in memory by the helpers above.
class TestConvert : public QObject
{
    Q_OBJECT
private slots:
    void rescales()
    {
        auto in = std::make_shared<VideoParameters>();
        in->setWidth(1920);
        in->setHeight(1080);
        in->setPixelFormat(AV_PIX_FMT_YUV420P);
        in->setTimeBase({1, 90000});
        // Starting from a copy means that only the size differs between the two ends.
        auto out = std::make_shared<VideoParameters>(*in);
        out->setWidth(1280);
        out->setHeight(720);
        fppTest::LogCapture capture;
        RescaleContext rescaler({in, out});
        QCOMPARE(QString::fromStdString(rescaler.name()), QString("Rescaler"));
        QCOMPARE(capture.count("[info]"), 1);
        QVERIFY(capture.lines()[0].endsWith("[Rescaler       ] Inited from [1920x1080, 0] to [1280x720, 0]"));

        Frame frame(MediaType::Video);
        // These fields match the input parameters because the scaler refuses a frame of any other
        // shape.
        frame.raw()->width = 1920;
        frame.raw()->height = 1080;
        frame.raw()->format = AV_PIX_FMT_YUV420P;
        QCOMPARE(av_frame_get_buffer(frame.raw(), 32), 0);
        memset(frame.raw()->data[0], 200, size_t(frame.raw()->linesize[0] * 1080));
        memset(frame.raw()->data[1], 128, size_t(frame.raw()->linesize[1] * 540));
        memset(frame.raw()->data[2], 128, size_t(frame.raw()->linesize[2] * 540));
        frame.setPts(123456);
        // The frame's time base differs from that of the parameters on purpose. The result must
        // keep the pts number as it is and carry the parameters' time base, so the scaler does not
        // convert timestamps.
        frame.setTimeBase({1, 1000});
        frame.raw()->pict_type = AV_PICTURE_TYPE_P;

        const Frame scaled = rescaler.scale(frame);
        QCOMPARE(scaled.raw()->width, 1280);
        QCOMPARE(scaled.raw()->height, 720);
        QCOMPARE(scaled.pts(), 123456);
        QCOMPARE(scaled.timeBase().den, 90000); // the input parameters' time base
        QCOMPARE(scaled.raw()->pict_type, AV_PICTURE_TYPE_P);
        // Samples the centre pixel of the output, at column 640 and row 360. A flat picture stays
        // flat when scaled, and 2 levels are allowed for rounding.
        QVERIFY(std::abs(int(scaled.raw()->data[0][640 + 360 * scaled.raw()->linesize[0]]) - 200) <= 2);
    }

    void frameOfAnotherShapeIsRefusedOrConverted()
    {
        // A scaler built for 640x360 yuv420p refuses other frames instead
        // of reading past them.
        auto in = std::make_shared<VideoParameters>();
        in->setWidth(640);
        in->setHeight(360);
        in->setPixelFormat(AV_PIX_FMT_YUV420P);
        auto out = std::make_shared<VideoParameters>(*in);
        out->setPixelFormat(AV_PIX_FMT_BGR24);
        RescaleContext rescaler({in, out});
        QVERIFY(rescaler.fits(grey(640, 360, AV_PIX_FMT_YUV420P, 50)));
        // The three frames differ in one way each: larger, same size in another pixel format, and
        // smaller. Each must fail the fits() test and make scale() throw.
        for (const Frame& other :
             {grey(1280, 720, AV_PIX_FMT_YUV420P, 50), grey(640, 360, AV_PIX_FMT_NV12, 50),
              grey(320, 180, AV_PIX_FMT_YUV420P, 50)})
        {
            QVERIFY(!rescaler.fits(other));
            QVERIFY_EXCEPTION_THROWN(rescaler.scale(Frame(other)), std::invalid_argument);
        }

        // The converter follows a stream whose shape changes: a fixed target
        // gets every frame at its size, a following one (size 0) at each
        // frame's own, a scaled one at a third of each frame's size (rounded);
        // odd sizes are kept exact.
        struct Step
        {
            int width;
            int height;
            AVPixelFormat format;
            // Whether the converters should report a changed shape after this step's frame.
            bool change;
        };
        // The first frame is no change, as there is nothing before it, and neither is a repeat of
        // the same shape. After that come a new size, an odd size, a new format at the same size,
        // and both at once.
        const std::vector<Step> steps{
            {640, 360, AV_PIX_FMT_YUV420P, false}, {640, 360, AV_PIX_FMT_YUV420P, false},
            {320, 240, AV_PIX_FMT_YUV420P, true},  {321, 241, AV_PIX_FMT_YUV420P, true},
            {321, 241, AV_PIX_FMT_NV12, true},     {1920, 1080, AV_PIX_FMT_YUVJ422P, true}};
        FrameConverter fixed(480, 270, AV_PIX_FMT_YUV420P);
        FrameConverter following(0, 0, AV_PIX_FMT_BGR24);
        FrameConverter third = FrameConverter::scaledBy(0.33, AV_PIX_FMT_BGR24);
        // The brightness rises by 30 with each step, from 40 to 190, so a picture left over from
        // an earlier step would fail the comparison.
        int luma = 40;
        for (const Step& step : steps)
        {
            const QString row = QString("%1x%2 %3").arg(step.width).arg(step.height).arg(step.format);
            const Frame frame = grey(step.width, step.height, step.format, luma);
            const Frame a = fixed.convert(frame);
            QCOMPARE(a.raw()->width, 480);
            QCOMPARE(a.raw()->height, 270);
            // (A full-range source maps its levels into the limited range.)
            if (step.format != AV_PIX_FMT_YUVJ422P)
                QVERIFY2(std::abs(int(a.raw()->data[0][240 + 135 * a.raw()->linesize[0]]) - luma) <= 2,
                         qPrintable(row));
            // Asked once after each conversion, so the answer belongs to the frame just converted.
            QCOMPARE(fixed.takeShapeChange(), step.change);
            const Frame b = following.convert(frame);
            QCOMPARE(b.raw()->width, step.width);
            QCOMPARE(b.raw()->height, step.height);
            QCOMPARE(b.raw()->format, int(AV_PIX_FMT_BGR24));
            QCOMPARE(following.takeShapeChange(), step.change);
            const Frame c = third.convert(frame);
            // Each side is rounded on its own: 640x360 becomes 211x119 (from 211.2 and 118.8), and
            // 321x241 becomes 106x80 (from 105.93 and 79.53).
            QCOMPARE(c.raw()->width, int(std::lround(step.width * 0.33)));
            QCOMPARE(c.raw()->height, int(std::lround(step.height * 0.33)));
            QCOMPARE(third.targetWidth(frame), c.raw()->width);
            QCOMPARE(c.raw()->format, int(AV_PIX_FMT_BGR24));
            // Compares the first byte of the middle row in the scaled and the unscaled picture.
            // Both are BGR24 made from the same source, so this also holds for the full-range step
            // that the luma check has to leave out.
            QVERIFY2(std::abs(int(c.raw()->data[0][(c.raw()->height / 2) * c.raw()->linesize[0]]) -
                              int(b.raw()->data[0][(step.height / 2) * b.raw()->linesize[0]])) <= 2,
                     qPrintable(row));
            QCOMPARE(third.takeShapeChange(), step.change);
            luma += 30;
        }
    }

    void resamplesIntoEncoderFrames_data()
    {
        QTest::addColumn<int>("inRate");
        QTest::addColumn<int>("inFormat");
        QTest::addColumn<quint64>("inLayout");
        QTest::addColumn<int>("inSamples");
        QTest::addColumn<int>("outRate");
        QTest::addColumn<quint64>("outLayout");
        // The rows cover a change of sample layout alone, a lower rate with mono spread to stereo,
        // a doubled rate from 16-bit input, and input frames of 441 samples, which must be
        // gathered before one output frame is full.
        QTest::newRow("44.1k flt stereo -> fltp stereo")
            << 44100 << int(AV_SAMPLE_FMT_FLT) << quint64(AV_CH_LAYOUT_STEREO) << 1152 << 44100
            << quint64(AV_CH_LAYOUT_STEREO);
        QTest::newRow("48k fltp mono -> 44.1k stereo")
            << 48000 << int(AV_SAMPLE_FMT_FLTP) << quint64(AV_CH_LAYOUT_MONO) << 1152 << 44100
            << quint64(AV_CH_LAYOUT_STEREO);
        QTest::newRow("22.05k s16 stereo -> 44.1k stereo")
            << 22050 << int(AV_SAMPLE_FMT_S16) << quint64(AV_CH_LAYOUT_STEREO) << 1152 << 44100
            << quint64(AV_CH_LAYOUT_STEREO);
        QTest::newRow("44.1k s16 mono 441 -> 48k stereo")
            << 44100 << int(AV_SAMPLE_FMT_S16) << quint64(AV_CH_LAYOUT_MONO) << 441 << 48000
            << quint64(AV_CH_LAYOUT_STEREO);
    }
    void resamplesIntoEncoderFrames()
    {
        QFETCH(int, inRate);
        QFETCH(int, inFormat);
        QFETCH(quint64, inLayout);
        QFETCH(int, inSamples);
        QFETCH(int, outRate);
        QFETCH(quint64, outLayout);
        // One tick is one input sample, so the sample offset passed to sineFrame also serves as
        // its pts.
        const AVRational inTb{1, inRate};
        auto in = audioParams(inRate, inFormat, inLayout, inSamples, inTb);
        // The frame size starts at 0, and the 1/1000 time base differs from the input's; resampled
        // frames are expected in the input's base all the same.
        auto out = audioParams(outRate, AV_SAMPLE_FMT_FLTP, outLayout, 0, {1, 1000});
        out->setEncoder(AV_CODEC_ID_AAC);
        out->setBitrate(128000);
        out->setStreamIndex(1);
        // The encoder must be built before the resampler, which cuts its output to the frame size
        // that opening the encoder writes into these parameters.
        EncoderContext encoder(out, {{"threads", "1"}}); // tells the frame size
        QCOMPARE(out->frameSize(), 1024);
        ResampleContext resampler({in, out});

        std::vector<std::int64_t> pts;
        int packets = 0;
        const int inputFrames = 60;
        for (int i = 0; i < inputFrames; ++i)
            for (const Frame& frame : resampler.resample(
                     sineFrame(*in, inSamples, std::int64_t(i) * inSamples, std::int64_t(i) * inSamples)))
            {
                QCOMPARE(frame.raw()->nb_samples, 1024);
                QCOMPARE(frame.raw()->sample_rate, outRate);
                QCOMPARE(av_cmp_q(frame.timeBase(), inTb), 0);
                pts.push_back(frame.pts());
                packets += int(encoder.encode(frame).size()); // full frames only, or the encoder refuses
            }
        // The ideal number of output samples: 60 frames of 1152 at 48000 Hz give 69120 * 44100 /
        // 48000 = 63504 at 44100 Hz.
        const double produced = double(inputFrames) * inSamples * outRate / inRate;
        // Output can never run ahead of the input, and less than two frames may still be held
        // back: an unfinished frame and the resampler's own delay.
        QVERIFY2(pts.size() * 1024 <= produced && pts.size() * 1024 > produced - 2048,
                 qPrintable(QString("%1 frames for %2 samples").arg(pts.size()).arg(produced)));
        // Each pts comes from the total sample count, so rounding does not add up. From 44100 Hz
        // to a 1/48000 base, frame 1 is at 1115 and frame 2 at 2229, where adding 1115 twice would
        // give 2230.
        for (std::size_t i = 0; i < pts.size(); ++i)
            QCOMPARE(pts[i], av_rescale_q(std::int64_t(i) * 1024, {1, outRate}, inTb));
        QVERIFY(packets > 0);

        // At the end of the input every sample comes out: what the resampler
        // still holds in a last, shorter frame, and what the encoder holds
        // back for its look-ahead as packets, one more than the frames given
        // (its priming frame).
        std::int64_t samples = std::int64_t(pts.size()) * 1024;
        int framesGiven = int(pts.size());
        const std::list<Frame> rest = resampler.flush();
        for (const Frame& frame : rest)
        {
            QVERIFY(frame.raw()->nb_samples <= 1024);
            QCOMPARE(frame.pts(), av_rescale_q(samples, {1, outRate}, inTb));
            // Only the last frame may be short, and it is told apart by its address in the list.
            if (&frame != &rest.back())
                QCOMPARE(frame.raw()->nb_samples, 1024);
            // The count is raised after the pts check, which needs the offset where this frame
            // begins.
            samples += frame.raw()->nb_samples;
            packets += int(encoder.encode(frame).size());
            ++framesGiven;
        }
        // The whole input must now be accounted for, within two samples for rounding in the rate
        // conversion.
        QVERIFY2(std::abs(double(samples) - produced) <= 2,
                 qPrintable(QString("%1 samples for %2").arg(samples).arg(produced)));
        packets += int(encoder.flush().size());
        QCOMPARE(packets, framesGiven + 1);
        // A second flush has nothing left to give and must return empty instead of failing.
        QVERIFY(encoder.flush().empty());
    }

    void resamplerEdgeCases()
    {
        // Both ends run at 44100 Hz, so one sample in is one sample out and the leftovers below
        // can be counted exactly.
        auto in = audioParams(44100, AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_STEREO, 1152, {1, 44100});
        auto out = audioParams(44100, AV_SAMPLE_FMT_FLTP, AV_CH_LAYOUT_STEREO, 1024, {1, 44100});
        fppTest::LogCapture capture;
        ResampleContext resampler({in, out});
        QCOMPARE(QString::fromStdString(resampler.name()), QString("Resampler"));
        QVERIFY2(capture.lines()[0].endsWith(
                     "[Resampler      ] Inited from [ch_layout stereo, smp_rate 44100, 3, "
                     "nb_smp 1152] to [ch_layout stereo, smp_rate 44100, 8, nb_smp 1024] "),
                 qPrintable(capture.lines()[0]));

        // 1152 samples give one frame of 1024 and leave 128.
        auto first = resampler.resample(sineFrame(*in, 1152, 0, 0));
        QCOMPARE(int(first.size()), 1);
        QCOMPARE(first.front().pts(), 0);
        // 128 + 1152 = 1280 gives a second frame and leaves 256. Its pts is 1024, the position of
        // its first sample, and not the 1152 of the input frame that completed it.
        auto second = resampler.resample(sineFrame(*in, 1152, 1152, 1152));
        QCOMPARE(int(second.size()), 1);
        QCOMPARE(second.front().pts(), 1024);
        QVERIFY(resampler.resample(sineFrame(*in, 100, 2304, 2304)).empty()); // too short for a frame
        // 256 + 100 = 356 samples are waiting, too few for a frame. Unlike flush() in the test
        // above, drain() does not hand them out as a short one.
        QVERIFY(resampler.drain().empty());

        // 2048 samples are enough for two frames. With no pts on the input, the output must be
        // marked as having none too, not be given a counted one.
        const auto noPts = resampler.resample(sineFrame(*in, 2048, 2404, AV_NOPTS_VALUE));
        QCOMPARE(int(noPts.size()), 2);
        for (const Frame& frame : noPts)
            QCOMPARE(frame.pts(), AV_NOPTS_VALUE);

        auto other = audioParams(48000, AV_SAMPLE_FMT_FLT, AV_CH_LAYOUT_STEREO, 1152, {1, 48000});
        try
        {
            // The resampler was set up for 44100 Hz, so a frame at 48000 Hz must be refused with
            // FFmpeg's own error code in the text.
            resampler.resample(sineFrame(*other, 1152, 0, 0));
            QFAIL("no exception");
        }
        catch (const FFmpegException& e)
        {
            QCOMPARE(QString(e.what()),
                     QString("swr_convert_frame failed: Input changed: %1").arg(AVERROR_INPUT_CHANGED));
        }
    }
};

QTEST_GUILESS_MAIN(TestConvert)
#include "tst_convert.moc"
