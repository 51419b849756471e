// The client's resource tree as its QML files use it: every image a QML file
// names ("qrc:/img/...") is in the compiled tree, and each is named whole, so
// that this check sees every one (a path put together at run time could name
// a file that is not there and show an empty image without any message).
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Q_INIT_RESOURCE(vexoDMC); }
    void everyImageNamedInQmlIsInTheTree();
};

void TestResources::everyImageNamedInQmlIsInTheTree()
{
    // Any text that starts an image path, up to its closing quote.
    const QRegularExpression imagePath(QStringLiteral("[\"'](qrc:/img/[^\"']*)[\"']"));
    QStringList missing;
    int named = 0;
    QDirIterator it(":/qml", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString qmlPath = it.next();
        QFile qml(qmlPath);
        QVERIFY2(qml.open(QIODevice::ReadOnly), qPrintable(qmlPath));
        const QString text = QString::fromUtf8(qml.readAll());
        auto matches = imagePath.globalMatch(text);
        while (matches.hasNext())
        {
            const QString url = matches.next().captured(1);
            ++named;
            const QString resource = url.mid(3); // "qrc:/img/x.png" -> ":/img/x.png"
            const bool whole = url.endsWith(".png") || url.endsWith(".ico");
            if (!whole || !QFile::exists(resource) || QImage(resource).isNull())
                missing << QStringLiteral("%1: %2").arg(qmlPath, url);
        }
    }
    QVERIFY2(named > 40, qPrintable(QStringLiteral("only %1 image paths found in the QML files").arg(named)));
    QVERIFY2(missing.isEmpty(), qPrintable("images named in QML but not in the resource tree (or not named "
                                           "whole):\n" +
                                           missing.join('\n')));
}

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
