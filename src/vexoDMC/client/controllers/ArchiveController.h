#pragma once
// The client's face of the media server's "archive" controller: the archive
// rows (recordings) that a view asks for, in its own list per item.
// Thread: GUI. Owner: the QML engine (one item per view that needs it).
#include "vexoDMC/client/controllers/ListControllerBase.h"

namespace ClientController
{
class ArchiveController : public ListControllerBase
{
    Q_OBJECT
public:
    explicit ArchiveController(QQuickItem* parent = nullptr);
    ~ArchiveController() override = default;
};
} // namespace ClientController
