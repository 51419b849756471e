#pragma once
// A place that gave a sign its right password (table "signInPlaces"): the
// sign, the place (a peer address or IPv6 /64, a relayed peer, or a device
// by the hash of the token it keeps) and when it last signed in (ms since
// the epoch). The server keeps a few of them per sign, so that a guesser
// never slows the owner there, also after a restart.
// Thread: used by one thread at a time. Owner: whoever built it.
#include "vexoModel/model/ModelBase.h"
#include "vexoModel/model/ModelFactory.h"

namespace VexoModel
{
class SignInPlaceModel : public ModelBase
{
public:
    SignInPlaceModel();
    SignInPlaceModel(const SignInPlaceModel& other) = default;
    SignInPlaceModel& operator=(const SignInPlaceModel& other) = default;
    ~SignInPlaceModel() override = default;

    // No system rows: only right sign-ins make rows.
    void createSysRecords(VexoCore::DBSimple*) override {}

    static constexpr const char* TableName = "signInPlaces";

    class Factory : public ModelFactoryOf<SignInPlaceModel>
    {
    };
};
} // namespace VexoModel
