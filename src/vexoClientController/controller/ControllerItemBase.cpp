/*
 * Links a QML view to its controller: requests go out through sendAction, and messages enter at
 * onMessageReceived, are dispatched by processMessage and leave as signals. For list answers the
 * model is cleared before the signal and sorted after it, because the view adds the rows in its
 * handler. The last saved list request is kept as the base for later refreshes. Exceptions from
 * sending and message handling are caught and logged here, so they do not travel into Qt or QML.
 */
#include "vexoClientController/controller/ControllerItemBase.h"

#include "vexoClientController/model/OriginalModel.h"
#include "vexoClientController/model/ProxyModel.h"
#include "vexoCore/Location.h"
#include "vexoCore/Log.h"
#include "vexoModel/model/ModelBase.h"

namespace ClientController
{
ControllerItemBase::ControllerItemBase(QQuickItem* parent) : QQuickItem(parent), ControllerBase() {}

ControllerItemBase::~ControllerItemBase() = default;

void ControllerItemBase::setOriginalModel(OriginalModel* originalModel)
{
    m_originalModel = originalModel;
    if (originalModel)
        connect(originalModel, &OriginalModel::dataAtLeastLoadedChanged, this,
                &ControllerItemBase::dataAtLeastLoadedChanged);
}

void ControllerItemBase::setProxyModel(ProxyModel* proxyModel)
{
    m_proxyModel = proxyModel;
    // The proxy gets the list model pointer as it is now. Calling setOriginalModel afterwards
    // would not pass the new model on to it.
    if (proxyModel)
        proxyModel->setOriginalModel(m_originalModel);
}

void ControllerItemBase::onMessageReceived(QString actionName, SpDto mapParams)
{
    try
    {
        // The handlers dereference the message without a test of their own, so a null one has to
        // stop here.
        if (!mapParams)
            return;
        preprocessMessage(mapParams);
        processMessage(actionName, mapParams);
    }
    VEXO_CATCH_ALL(m_logName)
}

void ControllerItemBase::preprocessMessage(SpDto) {}

bool ControllerItemBase::processMessage(const QString& action, SpDto message)
{
    if (ControllerBase::processMessage(action, message))
        return true;
    if (action == QLatin1String("saGetList"))
    {
        onSaGetList(message);
        return true;
    }
    if (action == QLatin1String("saInfo"))
    {
        // Only a failed answer with code 110 removes the row. The view still gets the answer,
        // after the removal.
        if (!message->value("RES").toBool() && message->value("ERRCODE").toVariant().toLongLong() == 110)
            removeRowOfMessageId(*message);
        onSaInfo(message);
        return true;
    }
    if (action == QLatin1String("srSetFieldValue"))
    {
        emit srSetFieldValue(*message);
        return true;
    }
    return false;
}

void ControllerItemBase::removeRowOfMessageId(const VexoCore::DTO& message)
{
    // Items without a list model (the peers controller) have no rows to remove.
    if (!m_originalModel)
        return;
    const int row = m_originalModel->checkValueByRole(QStringLiteral("id"), message.value("id").toVariant());
    // A negative row means that no row has this id, so a repeated removal for the same record does
    // nothing.
    if (row >= 0)
        m_originalModel->removeRow(row);
}

void ControllerItemBase::onSaGetList(SpDto message)
{
    // The number may come back as a JSON number or as text, while m_objectNumber is text. A
    // received 7 becomes "7" and matches; toString() on a numeric value would give an empty
    // string.
    const QJsonValue receiver = message->value("_receiver");
    const QString receiverText =
        receiver.isDouble() ? QString::number(qint64(receiver.toDouble())) : receiver.toString();
    // A static model accepts list answers whoever asked for them, and it is not cleared below. For
    // other models an answer to a different controller is still emitted, but neither clears nor
    // sorts.
    const bool own = m_isStaticModel || receiverText == m_objectNumber;

    if (!m_isStaticModel && own && !message->contains("_doNotClearModel") && m_originalModel)
        m_originalModel->clear();

    // The view's handler adds the rows of "entries" here, in this thread...
    emit saGetList(*message);

    // ...so they are sorted and shown as loaded afterwards.
    if (own)
    {
        if (m_proxyModel)
            m_proxyModel->sortRows();
        if (m_originalModel)
            m_originalModel->setDataAtLeastLoaded(true);
    }
}

void ControllerItemBase::onSaInfo(SpDto message)
{
    emit saInfo(*message);
}

void ControllerItemBase::trGetList(QJsonObject mapParams, bool saveParams)
{
    if (!m_useTrGetList)
        return;
    try
    {
        // Saved before sending, so the request is remembered even if the send fails. Refreshes
        // pass false to keep their extra conditions out of it.
        if (saveParams)
            m_trGetListParams = mapParams;
        sendAction(QStringLiteral("trGetList"), mapParams);
    }
    VEXO_CATCH_ALL(m_logName)
}

void ControllerItemBase::clearParam4trGetList()
{
    // Later refreshes then start from an empty request instead of the view's last one.
    m_trGetListParams = QJsonObject();
}

void ControllerItemBase::trInfo(QJsonObject mapParams)
{
    try
    {
        sendAction(QStringLiteral("trInfo"), mapParams);
    }
    VEXO_CATCH_ALL(m_logName)
}

void ControllerItemBase::removeParamFromTrGetListParams(const QString& key)
{
    m_trGetListParams.remove(key);
}

void ControllerItemBase::sendBufferCmd(bool block4write)
{
    try
    {
        ControllerBase::sendBufferCmd(block4write);
    }
    VEXO_CATCH_ALL(m_logName)
}

void ControllerItemBase::onBufferCmd()
{
    // The qualified name is essential: this method hides the static one, so an unqualified call
    // would recurse without end.
    ControllerBase::onBufferCmd();
}

void ControllerItemBase::offBufferCmd()
{
    ControllerBase::offBufferCmd();
}

QVariant ControllerItemBase::defaultFieldValue(const QString& field_name) const
{
    // No data model, or an exception during the lookup, gives an invalid QVariant, which QML sees
    // as undefined.
    if (m_model.isNull())
        return QVariant();
    try
    {
        return static_cast<const VexoModel::ModelBase&>(*m_model).getFieldDescr(field_name).defaultValue;
    }
    VEXO_CATCH_ALL(m_logName)
    return QVariant();
}
} // namespace ClientController
