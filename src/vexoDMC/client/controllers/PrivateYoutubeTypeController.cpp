/*
 * Fills the shared list with three fixed rows and keeps their names in the current language. The
 * constructor adds the rows, then watches the application object; eventFilter renames the same
 * rows when the language changes.
 */
#include "vexoDMC/client/controllers/PrivateYoutubeTypeController.h"

#include "vexoClientController/model/OriginalModel.h"
#include "vexoDMC/client/models/PrivateYoutubeTypeModel.h"

#include <QCoreApplication>
#include <QEvent>

namespace ClientController
{
namespace
{
// The order is the code: privacyName reads index code - 1, so 1 gives "unlisted" and 3 gives
// "Private". The macro only marks the texts for translation; the lookup happens at each call.
const char* const privacyNames[] = {QT_TRANSLATE_NOOP("PrivateYoutubeTypeController", "unlisted"),
                                    QT_TRANSLATE_NOOP("PrivateYoutubeTypeController", "Public"),
                                    QT_TRANSLATE_NOOP("PrivateYoutubeTypeController", "Private")};

QString privacyName(int code)
{
    return QCoreApplication::translate("PrivateYoutubeTypeController", privacyNames[code - 1]);
}
} // namespace

PrivateYoutubeTypeController::PrivateYoutubeTypeController(QQuickItem* parent) : ListControllerBase(parent)
{
    useSharedList(QStringLiteral("privateYoutubeType"),
                  [] {
                      return QSharedPointer<VexoModel::ModelBase>(
                          new VexoModelDesktopMedia::PrivateYoutubeTypeModel());
                  });
    for (int code = 1; code <= 3; ++code)
        originalModel()->addRow({{"id", code}, {"code", code}, {"name", privacyName(code)}});
    // No server answer will come to mark this list as loaded.
    originalModel()->setDataAtLeastLoaded(true);
    // A language chosen while the page exists renames the rows.
    QCoreApplication::instance()->installEventFilter(this);
}

bool PrivateYoutubeTypeController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LanguageChange)
        for (int code = 1; code <= 3; ++code)
            originalModel()->updateValue(QString::number(code), QStringLiteral("name"), privacyName(code));
    // Renaming does not consume the event; the base class decides its result.
    return ListControllerBase::eventFilter(watched, event);
}
} // namespace ClientController
