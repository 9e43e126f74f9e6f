#pragma once

#include "views/grid/PropertyGridParameterBase.h"
#include "views/grid/WrappingLabel.h"

namespace app::QtView {

// The label of a property grid row (PropertyGrid::createLabel sets it up). A
// name longer than the label column breaks inside the word rather than being
// cut.
class PropertyGridLabelBase : public PropertyGridParameterBase<WrappingLabel> {
public:
    using PropertyGridParameterBase<WrappingLabel>::PropertyGridParameterBase;
};

} // namespace app::QtView
