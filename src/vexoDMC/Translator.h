#pragma once
// Switches the client's interface between English (the texts in the QML
// files) and Russian (the compiled translation in the resources) at run time
// and makes the QML engine re-evaluate every translated text.
// Thread: GUI. Owner: the program-wide SpSingleton<Translator> ("TR" in QML).
#include <QObject>
#include <QTranslator>

class QQmlEngine;

namespace VexoDesktopMediaClient
{
class Translator : public QObject
{
    Q_OBJECT
public:
    explicit Translator(QQmlEngine* engine, QObject* parent = nullptr);

public slots:
    // "ru" installs the Russian translation, "en" removes it, anything else
    // changes nothing; the engine retranslates in every case.
    void setLocale(const QString& locale);

signals:
    // Every translated text was evaluated again in the language now shown:
    // texts made by code (not bindings) are made again on it.
    void retranslated();

private:
    QTranslator m_translator;
    QQmlEngine* m_engine;
};
} // namespace VexoDesktopMediaClient
