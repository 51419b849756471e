#pragma once
// First stop of every parsed incoming message: splits "FN" into controller
// name and action and hands them to emitMessage, which each program's router
// subclass turns into one signal per controller ("<name>Message").
// Thread: lives in the network thread (moved there by
// ClientNetworkSimple::setHandleReceivedMessages); every call runs there.
// Owned by the network object through a QSharedPointer.
#include "vexoCore/DTO.h"

#include <QObject>
#include <QString>

namespace ClientBase
{
class HandleReceivedMessagesBase : public QObject
{
    Q_OBJECT
public:
    explicit HandleReceivedMessagesBase(QObject* parent = nullptr);
    ~HandleReceivedMessagesBase() override = default;

signals:
    void keyIsNotMatchSignal(SpDto mapParams);
    void keyIsEmptySignal(SpDto mapParams);

public slots:
    void onMessageReceived(SpDto mapParams);
    virtual void emitMessage(QString controllerName, QString actionName, SpDto mapParams) = 0;

protected:
    QString fnName;
    QString controllerName;
    QString actionName;
};
} // namespace ClientBase
