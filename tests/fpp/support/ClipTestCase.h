#pragma once
// Base of the suites that read one short clip: 320x240 video at 25 fps for
// 2 s with mono 48 kHz audio, made once before the first test.
#include "support/MediaFixtures.h"

#include <QObject>
#include <QtTest>

namespace fppTest
{
class ClipTestCase : public QObject
{
    Q_OBJECT
protected:
    MediaFixtures m_media;
    QString m_clip;

private slots:
    void initTestCase()
    {
        QVERIFY(m_media.valid());
        m_clip = m_media.makeClip("clip.mp4", 320, 240, 25, 2, 48000, 1);
        QVERIFY(!m_clip.isEmpty());
    }
};
} // namespace fppTest
