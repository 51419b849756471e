#pragma once
// Base of the helpers that add fields to a model while it is being built.
// Thread: that of its model. Owner: it is a base-class part of the model; the
// pointer to the model is not owned and is used during construction only.
namespace VexoModel
{
class ModelBase;

class ModelHelperBase
{
public:
    explicit ModelHelperBase(ModelBase* model) : _model(model) {}
    ModelHelperBase(const ModelHelperBase& other) = default;
    ModelHelperBase& operator=(const ModelHelperBase& other) = default;
    virtual ~ModelHelperBase() = default;

protected:
    ModelBase* _model;
};
} // namespace VexoModel
