// The libraries depend only downward: a library's sources include headers
// of the libraries below it (the README's layout table) and never of one
// above, e.g. a request controller never includes the program's classes. A
// library added to the build adds its row here and in the README.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace
{
struct Library
{
    QString folder;         // sources, below the repository root
    QString prefix;         // how others include its headers: "<prefix>/..."
    QStringList mayInclude; // prefixes of the libraries it may use
};

const QList<Library> kLibraries = {
    {"lib/libVexoCore", "vexoCore", {}},
    {"src/vexoModel", "vexoModel", {"vexoCore"}},
    {"src/vexoClientController", "vexoClientController", {"vexoCore", "vexoModel"}},
    {"fpp", "fpp", {"vexoCore"}},
    {"analytics", "analytics", {"vexoCore"}},
    {"src/vexoRestreamer", "vexoRestreamer", {"vexoCore", "fpp", "analytics"}},
    {"lib/libVexoServerController",
     "vexoServerController",
     {"vexoCore", "vexoModel", "fpp", "analytics", "vexoRestreamer"}},
    {"src/vexoDMS",
     "vexoDMS",
     {"vexoCore", "vexoModel", "vexoClientController", "fpp", "analytics", "vexoRestreamer", "vexoServerController"}},
    {"src/vexoDMC", "vexoDMC", {"vexoCore", "vexoModel", "vexoClientController", "fpp"}},
};
} // namespace

class TestLayout : public QObject
{
    Q_OBJECT
private slots:
    void includesPointDownward_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("mayInclude");
        for (const Library& library : kLibraries)
            QTest::newRow(qPrintable(library.prefix))
                << library.folder << library.prefix << library.mayInclude;
    }

    void includesPointDownward()
    {
        QFETCH(QString, folder);
        QFETCH(QString, prefix);
        QFETCH(QStringList, mayInclude);
        QStringList known;
        for (const Library& library : kLibraries)
            known << library.prefix;
        static const QRegularExpression includeRe("^\\s*#\\s*include\\s*[<\"]([A-Za-z]+)/",
                                                  QRegularExpression::MultilineOption);

        const QString root = QStringLiteral(CORVANE_SOURCE_DIR) + "/" + folder;
        QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));
        QStringList upward;
        int files = 0;
        QDirIterator it(root, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            ++files;
            auto matches = includeRe.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext())
            {
                const QString used = matches.next().captured(1);
                if (known.contains(used) && used != prefix && !mayInclude.contains(used))
                    upward << QDir(root).relativeFilePath(file.fileName()) + " includes " + used;
            }
        }
        QVERIFY(files > 0);
        QVERIFY2(upward.isEmpty(), qPrintable(upward.join("; ")));
    }
};

QTEST_GUILESS_MAIN(TestLayout)
#include "tst_layout.moc"
