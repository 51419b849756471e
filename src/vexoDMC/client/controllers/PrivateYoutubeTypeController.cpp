#include "vexoDMC/client/controllers/PrivateYoutubeTypeController.h"

#include "vexoClientController/model/OriginalModel.h"
#include "vexoDMC/client/models/PrivateYoutubeTypeModel.h"

#include <QCoreApplication>

namespace ClientController
{
PrivateYoutubeTypeController::PrivateYoutubeTypeController(QQuickItem* parent) : ListControllerBase(parent)
{
    useSharedList(QStringLiteral("privateYoutubeType"),
                  [] {
                      return QSharedPointer<VexoModel::ModelBase>(
                          new VexoModelDesktopMedia::PrivateYoutubeTypeModel());
                  });
    static const char* const names[] = {QT_TRANSLATE_NOOP("PrivateYoutubeTypeController", "unlisted"),
                                        QT_TRANSLATE_NOOP("PrivateYoutubeTypeController", "Public"),
                                        QT_TRANSLATE_NOOP("PrivateYoutubeTypeController", "Private")};
    for (int code = 1; code <= 3; ++code)
        originalModel()->addRow(
            {{"id", code},
             {"code", code},
             {"name", QCoreApplication::translate("PrivateYoutubeTypeController", names[code - 1])}});
    originalModel()->setDataAtLeastLoaded(true);
}
} // namespace ClientController
