/*
 * Binds each request controller of the media server to the name it is registered under and, where
 * it has a table of its own, to the model class behind it. One function makes all the
 * registrations in a fixed sequence and passes the same vector along, so the caller ends up with
 * the models it needs for creating the tables. The sequence of calls is therefore part of the
 * behaviour and not a matter of layout.
 */
#include "vexoServerController/controller/MediaServerControllers.h"

#include "vexoServerController/controller/AppController.h"
#include "vexoServerController/controller/ArchiveController.h"
#include "vexoServerController/controller/DeviceController.h"
#include "vexoServerController/controller/DevicePasswordController.h"
#include "vexoServerController/controller/DeviceRecStateController.h"
#include "vexoServerController/controller/DeviceSearchController.h"
#include "vexoServerController/controller/DeviceTypeController.h"
#include "vexoServerController/controller/ImageController.h"
#include "vexoServerController/controller/PluginController.h"
#include "vexoServerController/controller/RegisterControllerAndModel.h"
#include "vexoServerController/controller/StorageSettingsController.h"
#include "vexoServerController/controller/TelegramSettingsController.h"
#include "vexoServerController/controller/UserController.h"
#include "vexoServerController/controller/YoutubeSettingsController.h"
#include "vexoServerController/controller/baseControllers/AuthController.h"
#include "vexoServerController/controller/baseControllers/UserGroupController.h"
#include "vexoServerController/controller/baseControllers/UserSessionController.h"
#include "vexoServerController/controller/baseControllers/peer/PeersManagerController.h"

#include "vexoModel/model/ArchiveModel.h"
#include "vexoModel/model/DeviceModel.h"
#include "vexoModel/model/DevicePasswordModel.h"
#include "vexoModel/model/DeviceRecStateModel.h"
#include "vexoModel/model/DeviceTypeModel.h"
#include "vexoModel/model/ImageModel.h"
#include "vexoModel/model/PluginModel.h"
#include "vexoModel/model/SearchDevicesModel.h"
#include "vexoModel/model/SessionBaseModel.h"
#include "vexoModel/model/SignInPlaceModel.h"
#include "vexoModel/model/StorageSettingsModel.h"
#include "vexoModel/model/TelegramSettingsModel.h"
#include "vexoModel/model/UserGroupModel.h"
#include "vexoModel/model/UserModel.h"
#include "vexoModel/model/YoutubeSettingsModel.h"

namespace ServerController
{
// The vector is filled in place and nothing is returned. A new controller whose table refers to
// another table belongs after the line that registers the other one. The using directive covers
// the desktop media models; those of the VexoModel namespace are written out in full.
void registerMediaServerControllers(QVector<VexoCore::SharedPointerEx<VexoModel::ModelBase>>& models)
{
    using namespace VexoModelDesktopMedia;
    // Same order as the tables are created: referenced tables first.
    registerController<AppController>("app");
    // Registered without a model: this call is not given the vector, so it adds nothing to table
    // creation. The same holds for "app" and "peersManager".
    registerController<AuthController>("auth");
    registerController<PeersManagerController>("peersManager");
    registerControllerAndModel<UserGroupController, UserGroupModel>("userGroup", models);
    registerControllerAndModel<UserController, UserModel>("users", models);
    registerControllerAndModel<ImageController, ImageModel>("image", models);
    // The name has to agree with the one the controller gives itself: PluginController calls
    // setControllerName("plugin") in its constructor. Change both together.
    registerControllerAndModel<PluginController, PluginModel>("plugin", models);
    registerControllerAndModel<DeviceController, DeviceModel>("device", models);
    registerControllerAndModel<ArchiveController, ArchiveModel>("archive", models);
    registerControllerAndModel<DeviceTypeController, DeviceTypeModel>("deviceType", models);
    // The session model is the base class from VexoModel itself, not a media-specific one.
    registerControllerAndModel<UserSessionController, VexoModel::SessionBaseModel>("userSession", models);
    registerControllerAndModel<DeviceSearchController, SearchDevicesModel>("searchDevices", models);
    registerControllerAndModel<DeviceRecStateController, DeviceRecStateModel>("deviceRecState", models);
    registerControllerAndModel<DevicePasswordController, DevicePasswordModel>("devicePassword", models);
    registerControllerAndModel<YoutubeSettingsController, YoutubeSettingsModel>("youtubeSettings", models);
    registerControllerAndModel<StorageSettingsController, StorageSettingsModel>("storageSettings", models);
    registerControllerAndModel<TelegramSettingsController, TelegramSettingsModel>("telegramSettings", models);
    // The places that signed in (no controller: SignInPlaces reads and writes them).
    models.append(VexoCore::SharedPointerEx<VexoModel::ModelBase>(new VexoModel::SignInPlaceModel()));
}
} // namespace ServerController
