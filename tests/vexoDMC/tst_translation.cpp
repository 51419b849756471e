// The Russian translation as the client ships it, checked both ways: every
// text of the translation file is a qsTr text of the QML file its context
// names, or a marked text of the C++ class it names (a text that drifted from
// its file is never shown translated), every qsTr text of every QML file and
// every marked text of the C++ sources, read from the sources themselves, has
// its Russian text, and
// the compiled translation in the client's resources gives each of them.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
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

// The client's QML files as written in the source tree, by base name: every
// one of them, so that a new file's texts are checked without a list to keep.
QMultiHash<QString, QString> qmlSourcesByContext()
{
    QMultiHash<QString, QString> files;
    QDirIterator it(QStringLiteral(CORVANE_SOURCE_DIR "/src/vexoDMC/qml"), {"*.qml"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString path = it.next();
        files.insert(QFileInfo(path).completeBaseName(), path);
    }
    return files;
}

// The texts marked for translation in the client's C++ sources, by context.
QHash<QString, QSet<QString>> cppTextsByContext()
{
    static const QRegularExpression call(QStringLiteral(
        "(?:translate|QT_TRANSLATE_NOOP)\\(\\s*\"([^\"]+)\"\\s*,\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    QHash<QString, QSet<QString>> texts;
    QDirIterator it(QStringLiteral(CORVANE_SOURCE_DIR "/src/vexoDMC"), {"*.cpp"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString code = QString::fromUtf8(file.readAll());
        for (auto match = call.globalMatch(code); match.hasNext();)
        {
            const auto found = match.next();
            texts[found.captured(1)].insert(found.captured(2));
        }
    }
    return texts;
}

// The literal texts of the qsTr calls of a QML text, as written there.
QStringList qsTrTexts(const QString& qml)
{
    static const QRegularExpression call(QStringLiteral("qsTr\\(\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList texts;
    for (auto it = call.globalMatch(qml); it.hasNext();)
        texts << it.next().captured(1);
    return texts;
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
        const QHash<QString, QSet<QString>> cppTexts = cppTextsByContext();
        QStringList problems;
        for (const Entry& e : m_entries)
        {
            if (cppTexts.contains(e.context))
            {
                if (!cppTexts.value(e.context).contains(e.source))
                    problems << QString("%1: no C++ text \"%2\"").arg(e.context, e.source);
                if (e.translation.trimmed().isEmpty())
                    problems << QString("%1: \"%2\" has no translation").arg(e.context, e.source);
                continue;
            }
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

    void everyTextOfTheSourcesHasItsRussianText()
    {
        QHash<QString, QSet<QString>> translated;
        for (const Entry& e : m_entries)
            if (!e.translation.trimmed().isEmpty())
                translated[e.context].insert(e.source);
        const QMultiHash<QString, QString> files = qmlSourcesByContext();
        QStringList problems;
        int checked = 0;
        for (auto file = files.cbegin(); file != files.cend(); ++file)
            for (const QString& text : qsTrTexts(fileText(file.value())))
            {
                ++checked;
                if (!translated.value(file.key()).contains(text))
                    problems
                        << QString("%1: \"%2\" (%3) has no Russian text").arg(file.key(), text, file.value());
            }
        const QHash<QString, QSet<QString>> cppTexts = cppTextsByContext();
        QVERIFY(!cppTexts.isEmpty());
        for (auto context = cppTexts.cbegin(); context != cppTexts.cend(); ++context)
            for (const QString& text : context.value())
            {
                ++checked;
                if (!translated.value(context.key()).contains(text))
                    problems << QString("%1: \"%2\" (C++) has no Russian text").arg(context.key(), text);
            }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QVERIFY(checked > 0);
    }

    // The texts a user meets first in the main window, through the compiled
    // translation as the running client looks them up.
    void mainWindowTextsAreRussian_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("russian");
        QTest::newRow("menu exit") << "ActionClose"
                                   << "Exit" << QString::fromUtf8("Выход");
        QTest::newRow("exit button") << "ButtonExit"
                                     << "Exit" << QString::fromUtf8("Выход");
        QTest::newRow("title note") << "VexoMainApplicationWindow"
                                    << "video surveillance, 2026"
                                    << QString::fromUtf8("видеонаблюдение, 2026");
        QTest::newRow("check box") << "VexoCheckBox"
                                   << "CheckBox" << QString::fromUtf8("Флажок");
    }
    void mainWindowTextsAreRussian()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, russian);
        QTranslator translator;
        QVERIFY(translator.load("i18n_ru", "://i18n/", QString(), QString()));
        QCOMPARE(translator.translate(qPrintable(context), qPrintable(source)), russian);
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
