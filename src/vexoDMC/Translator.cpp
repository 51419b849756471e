/*
 * Puts one translator object into the application or takes it out, then refreshes the QML texts.
 */
#include "vexoDMC/Translator.h"

#include <QCoreApplication>
#include <QQmlEngine>

namespace VexoDesktopMediaClient
{
Translator::Translator(QQmlEngine* engine, QObject* parent) : QObject(parent), m_engine(engine) {}

void Translator::setLocale(const QString& locale)
{
    if (locale == QLatin1String("ru"))
    {
        // A missing translation leaves the translator empty: English stays.
        (void)m_translator.load("i18n_ru", "://i18n/", QString(), QString());
        QCoreApplication::installTranslator(&m_translator);
    }
    else if (locale == QLatin1String("en"))
        QCoreApplication::removeTranslator(&m_translator);
    if (m_engine)
        m_engine->retranslate();
    // Comes last, so that listeners which rebuild their texts already get them from the translator
    // state set above.
    emit retranslated();
}
} // namespace VexoDesktopMediaClient
