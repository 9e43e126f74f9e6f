// The table of typed texts (support/TypedTexts.h) against the property
// tree's number editors: what reaches the camera, and what the field shows.

#include "TreeCameras.h"
#include "dialogs/CreatePropControl.h"
#include "dialogs/FormattingDoubleSpinBox.h"
#include "dialogs/PropFloatControl.h"
#include "dialogs/PropIntControl.h"
#include "dialogs/PropIntSpinBox.h"
#include "support/TypedTexts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <cstdlib>
#include <type_traits>

using namespace quorel::test;
using namespace vsx::ui_util;

namespace {

class PropertyTypedTextsTest : public TreeTest {
protected:
    // The editor of the feature, set to the value first, in a window with a
    // second field that Tab moves to; what the camera holds when it is not
    // that value counts as applied.
    template <typename Editor, typename Box>
    TypedField field(const char* feature, const char* value, Box* Editor::*spin)
    {
        EXPECT_TRUE(vsxsim_camera_write(kEditorCamera, feature, value));
        const double held = std::strtod(value, nullptr);
        auto window = std::make_shared<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        auto* editor =
            dynamic_cast<Editor*>(create_prop_control(map.find(feature), window.get(), grabber.get()));
        EXPECT_NE(editor, nullptr) << feature;
        layout->addWidget(editor);
        layout->addWidget(new QLineEdit(window.get()));
        Box* box = editor->*spin;
        const std::string name = feature;
        const auto applied = [this, name, held]() -> std::vector<double> {
            double now = 0;
            if constexpr (std::is_same_v<Editor, PropFloatControl>)
                now = map.findFloat(name).value();
            else
                now = static_cast<double>(map.getValueInt64(name));
            return now == held ? std::vector<double>{} : std::vector<double>{now};
        };
        const auto red = [box] {
            return box->showsRefusedText() && box->styleSheet().contains("#ff0000") &&
                   !box->toolTip().isEmpty();
        };
        return TypedField{window, box, applied, red};
    }
};

} // namespace

TEST_F(PropertyTypedTextsTest, FloatEditor)
{
    open(kEditorCamera);
    drive_typed_texts(kTreeFloat, [this] { return field("Precision2", "345.6", &PropFloatControl::spin); });
}

TEST_F(PropertyTypedTextsTest, IntegerEditor)
{
    open(kEditorCamera);
    drive_typed_texts(kTreeInt, [this] { return field("Snapped", "40", &PropIntControl::spin); });
}

TEST_F(PropertyTypedTextsTest, HexadecimalEditor)
{
    open(kEditorCamera);
    drive_typed_texts(kTreeHex, [this] { return field("Hexadecimal", "255", &PropIntControl::spin); });
}
