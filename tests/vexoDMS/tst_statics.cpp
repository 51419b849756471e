// Process-wide values of the media server and its compiled-in tray icon.
#include "vexoDMS/ServerStatics.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QtTest>

// Compares the server's process-wide strings, its tag list and the tray icon compiled into the
// binary with fixed expected values. The cases share no state, so their order does not matter. The
// main function creates the application object first and then lets Qt Test run the private slots.
class TestStatics : public QObject
{
    Q_OBJECT
private slots:
    void trayIconResourceHoldsFiveSizes()
    {
        QImageReader reader(":/vexoDMS/img/common/white_app_icon.ico");
        QCOMPARE(reader.format(), QByteArray("ico"));
        QList<int> sizes;
        for (int i = 0; i < reader.imageCount(); ++i)
        {
            // The reader is moved to image i before read(), so each pass decodes its own size and
            // the list keeps the order of the images in the file.
            QVERIFY(reader.jumpToImage(i));
            const QImage image = reader.read();
            QCOMPARE(image.width(), image.height());
            QVERIFY(image.hasAlphaChannel());
            sizes << image.width();
        }
        QCOMPARE(sizes, (QList<int>{256, 128, 48, 32, 16}));
    }

    void helperPathsAreRelativeToTheApplicationDirectory()
    {
        // The helper path is a plain concatenation, so the directory string has to bring its own
        // trailing separator.
        QCOMPARE(QString::fromStdString(Corvane::telegramHelperPath),
                 QString::fromStdString(Corvane::telegramHelperDir) + "pellmora");
        QCOMPARE(QString::fromStdString(Corvane::youtubeHelperPath),
                 QString::fromStdString(Corvane::youtubeHelperDir) + "drosket");
        for (const std::string* path : {&Corvane::telegramHelperDir, &Corvane::youtubeHelperDir,
                                        &Corvane::onvifHelperPath, &Corvane::tempJsonDir})
            QVERIFY(QString::fromStdString(*path).startsWith("../"));
        QCOMPARE(QString::fromStdString(Corvane::tempJsonDir), QString("../var/lib/vexoDMS/tempJSonFolder/"));
    }

    void youtubeTextsAndTags()
    {
        QCOMPARE(QString::fromStdString(Corvane::youtubeTitlePrefix), QString("Vexoscope motion detection "));
        QVERIFY(QString::fromStdString(Corvane::youtubeDescriptionSuffix)
                    .startsWith(". \n\nFree download from: "));
        const QJsonArray& tags = Corvane::youtubeTags();
        // Six of the ten tags are pinned by position, so inserting or reordering tags can fail
        // here even if none is lost.
        QCOMPARE(tags.size(), 10);
        QCOMPARE(tags.at(1).toString(), QString("webcams"));
        QCOMPARE(tags.at(3).toString(), QString("live webcam"));
        QCOMPARE(tags.at(4).toString(), QString("web camera"));
        QCOMPARE(tags.at(5).toString(), QString("vexoscope"));
        QCOMPARE(tags.at(8).toString(), QString("video surveillance"));
        QCOMPARE(tags.at(9).toString(), QString("surveillance"));
    }
};

int main(int argc, char* argv[])
{
    // Must be set before the application object exists, because its constructor loads the platform
    // plugin; "offscreen" needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestStatics test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_statics.moc"
