#pragma once
// The one message and record object of both programs: a JSON object.
// Thread: none of its own; a DTO copy is independent (copy-on-write), an SpDto
// shared by several threads is one object (see the ownership notes in SpDto).
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPair>
#include <QVariant>
#include <initializer_list>
#include <memory>

namespace VexoCore
{
class DTO;
}
using SpDto = std::shared_ptr<VexoCore::DTO>;

namespace VexoCore
{
class DTO : public QJsonObject
{
public:
    DTO() = default;
    DTO(const DTO& other) = default;
    DTO(const QMap<QString, QVariant>& map);
    DTO(const QJsonObject& object);
    DTO(std::initializer_list<QPair<QString, QJsonValue>> args);
    virtual ~DTO() = default;

    DTO& operator=(const DTO& other) = default;

    DTO& appendParams(const QMap<QString, QVariant>& map);
    DTO& appendParamsFromDTO(const DTO& other);
    DTO& appendPrivateParams(const DTO& other);
    DTO& appendParamsFromJSONJObject(const QByteArray& json);

    QByteArray data(const QJsonDocument::JsonFormat& format = QJsonDocument::Compact) const;

    static SpDto makeShared(const DTO& dto);
    static QList<SpDto> makeShared(QList<DTO>& list);
};
} // namespace VexoCore

Q_DECLARE_METATYPE(VexoCore::DTO)
Q_DECLARE_METATYPE(SpDto)
