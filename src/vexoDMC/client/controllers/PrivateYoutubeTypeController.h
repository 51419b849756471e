#pragma once
// The fixed list of YouTube privacy types for the YouTube settings page:
// unlisted (1), public (2) and private (3), the codes of "privacyType". One
// list is shared by every item of the class; each item puts the three rows
// in (one row per id) and names them again in the language the user switches
// to. It never talks to the media server.
// Thread: GUI. Owner: the QML engine (one item per view that needs it).
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class PrivateYoutubeTypeController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit PrivateYoutubeTypeController(QQuickItem* parent = nullptr);
    ~PrivateYoutubeTypeController() override = default;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
} // namespace ClientController
