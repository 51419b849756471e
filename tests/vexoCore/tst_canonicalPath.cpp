// Whether a path lies inside a folder, decided on canonical absolute paths:
// "..", ".", doubled slashes, symbolic links (of the folder and of the path)
// and files that do not exist yet.
#include "vexoCore/CanonicalPath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using VexoCore::CanonicalPath;

class TestCanonicalPath : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Held in canonical form, so that expected paths built from it compare exactly even where the
    // temporary folder is itself reached through a link.
    QString root;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        root = CanonicalPath::of(dir.path());
        QVERIFY(QDir(root).mkpath("base/events/2026_12_01"));
        QVERIFY(QDir(root).mkpath("base2"));
        QVERIFY(QDir(root).mkpath("outside"));
        // linkOut lies in base by name but leads out of it, while baseLink is a second name for
        // base; the rows below rely on both.
        QVERIFY(QFile::link(root + "/outside", root + "/base/linkOut"));
        QVERIFY(QFile::link(root + "/base", root + "/baseLink"));
    }

    void inside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("orSame");
        QTest::addColumn<bool>("inside");
        QTest::newRow("file below") << "base/events/2026_12_01/a.flv"
                                    << "base" << false << true;
        // Neither folder exists, so only the part up to base can be looked up on disk.
        QTest::newRow("missing folders below") << "base/new/deeper/a.flv"
                                               << "base" << false << true;
        QTest::newRow("the folder itself") << "base"
                                           << "base" << false << false;
        QTest::newRow("the folder itself, same allowed") << "base/./"
                                                         << "base" << true << true;
        // Comparing the bare text would accept this one, as "base2/a.flv" starts with "base".
        QTest::newRow("sibling with the same start") << "base2/a.flv"
                                                     << "base" << false << false;
        // The two steps up cancel events and base, which leaves outside/a.flv.
        QTest::newRow("dot-dot out") << "base/events/../../outside/a.flv"
                                     << "base" << false << false;
        QTest::newRow("dot-dot back in") << "outside/../base/events/a.flv"
                                         << "base" << false << true;
        // The file is missing but the link before it exists and must still be followed, giving
        // outside/a.flv.
        QTest::newRow("through a link out") << "base/linkOut/a.flv"
                                            << "base" << false << false;
        QTest::newRow("through a link to the folder") << "baseLink/events/a.flv"
                                                      << "base" << false << true;
        // Here the folder needs resolving as well, not just the path.
        QTest::newRow("folder named by a link") << "base/events/a.flv"
                                                << "baseLink" << false << true;
        QTest::newRow("doubled slashes") << "base//events//a.flv"
                                         << "base" << false << true;
        QTest::newRow("empty path") << ""
                                    << "base" << false << false;
        QTest::newRow("empty folder") << "base/a.flv"
                                      << "" << false << false;
    }
    void inside()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, orSame);
        QFETCH(bool, inside);
        // An empty value is passed on empty; joined to the root it would name the root folder and
        // test something else.
        const QString fullPath = path.isEmpty() ? path : root + "/" + path;
        const QString fullFolder = folder.isEmpty() ? folder : root + "/" + folder;
        QCOMPARE(CanonicalPath::isInside(fullPath, fullFolder, orSame), inside);
    }

    void canonicalForms()
    {
        // The link turns into base, and the missing tail is kept as it was written.
        QCOMPARE(CanonicalPath::of(root + "/baseLink/events/missing/a.flv"),
                 root + "/base/events/missing/a.flv");
        QCOMPARE(CanonicalPath::of(root + "/base/linkOut"), root + "/outside");
        // Empty stays empty and does not become the current folder.
        QCOMPARE(CanonicalPath::of(QString()), QString());
    }
};

// The class with Q_OBJECT sits in a source file, so its moc output has to be included at the end.
QTEST_GUILESS_MAIN(TestCanonicalPath)
#include "tst_canonicalPath.moc"
