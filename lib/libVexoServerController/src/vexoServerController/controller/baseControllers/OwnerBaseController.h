#pragma once
// Controller over a model of the owner table ("users"), with the sign and
// password check of sign-in. Controller's thread only; one per request.
#include "vexoServerController/controller/ControllerBase.h"

namespace ServerController
{
class OwnerBaseController : public ControllerBase
{
public:
    OwnerBaseController(VexoCore::SharedPointerEx<VexoModel::ModelBase> model, VexoCore::DBSimple* db);
    OwnerBaseController(const OwnerBaseController& other) = default;
    OwnerBaseController& operator=(const OwnerBaseController& other) = default;
    ~OwnerBaseController() override = default;

    // True when the owner table holds a row whose "sign" and "pwd" equal the
    // model's and which is not blocked; the model's id is then that row's.
    bool checkSignAndPwd() const;
};
} // namespace ServerController
