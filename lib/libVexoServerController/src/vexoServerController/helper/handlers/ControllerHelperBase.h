#pragma once
// Base of the controller mix-ins: the controller object the mix-in is part
// of (never owned). Lives inside its controller, in the controller's thread.
namespace ServerController
{
class ControllerBase;

class ControllerHelperBase
{
public:
    explicit ControllerHelperBase(ControllerBase* const controller) : _controller(controller) {}
    ControllerHelperBase(const ControllerHelperBase& other) = default;
    ControllerHelperBase& operator=(const ControllerHelperBase& other) = default;
    virtual ~ControllerHelperBase() = default;

protected:
    ControllerBase* _controller;
};
} // namespace ServerController
