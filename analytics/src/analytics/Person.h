#pragma once
// One known person of a face recognition stage: the "images" row id, the
// name and the face descriptor of the person's photo.
#include <QString>
#include <QVector>

namespace VexoStreamer
{
struct Person
{
    int id = 0;
    QString name;
    QVector<float> features;
};
} // namespace VexoStreamer
