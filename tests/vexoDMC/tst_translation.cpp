// The Russian translation as the client ships it: every text of the
// translation file is a qsTr text of the QML file its context names (a text
// that drifted from its file is never shown translated), and the compiled
// translation in the client's resources gives each of them.
#include <QDirIterator>
#include <QFile>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace
{
struct Entry
{
    QString context;
    QString source;
    QString translation;
};

QList<Entry> readTranslationFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        *error = file.errorString();
        return {};
    }
    QList<Entry> entries;
    QXmlStreamReader xml(&file);
    QString context;
    Entry entry;
    while (!xml.atEnd())
    {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("source"))
            entry = Entry{context, xml.readElementText(), QString()};
        else if (xml.name() == QLatin1String("translation"))
        {
            entry.translation = xml.readElementText();
            entries << entry;
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return entries;
}

// The QML files of the client's resources by base name (QML looks its
// translations up under the file's base name).
QMultiHash<QString, QString> qmlFilesByContext()
{
    QMultiHash<QString, QString> files;
    QDirIterator it(":/qml", {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        files.insert(QFileInfo(path).completeBaseName(), path);
    }
    return files;
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

class TestTranslation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(vexoDMC);
        QString error;
        m_entries = readTranslationFile(QStringLiteral(VEXO_RU_TRANSLATION_SOURCE), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!m_entries.isEmpty());
    }

    void everyTextIsAQmlTextOfItsContext()
    {
        const QMultiHash<QString, QString> files = qmlFilesByContext();
        QStringList problems;
        for (const Entry& e : m_entries)
        {
            const QStringList paths = files.values(e.context);
            if (paths.size() != 1)
            {
                problems << QString("%1: %2 QML files of that name").arg(e.context).arg(paths.size());
                continue;
            }
            if (!fileText(paths.first()).contains("qsTr(\"" + e.source + "\")"))
                problems << QString("%1: no qsTr(\"%2\") in %3").arg(e.context, e.source, paths.first());
            if (e.translation.trimmed().isEmpty())
                problems << QString("%1: \"%2\" has no translation").arg(e.context, e.source);
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }

    void compiledTranslationGivesEveryText()
    {
        QTranslator translator;
        QVERIFY(translator.load("i18n_ru", "://i18n/", QString(), QString()));
        for (const Entry& e : m_entries)
            QCOMPARE(translator.translate(qPrintable(e.context), qPrintable(e.source)), e.translation);
    }

private:
    QList<Entry> m_entries;
};

QTEST_GUILESS_MAIN(TestTranslation)
#include "tst_translation.moc"
