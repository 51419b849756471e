#pragma once
// Source location text used at the front of every error text of the system:
// the source path, "::", the qualified function name, " line: " and the line.
#include <QString>

#define VEXO_LOCATION \
    (QString("%1::%2 line: %3").arg(QStringLiteral(__FILE__), QString(Q_FUNC_INFO)).arg(__LINE__))

// Throws std::runtime_error with the located text "<location>. <text>" built
// with QString::arg by the caller.
#define VEXO_THROW(text) throw std::runtime_error(QString("%1. %2").arg(VEXO_LOCATION, (text)).toStdString())
