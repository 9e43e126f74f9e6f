// The feature item list of an open camera: items, elements and wrappers in
// walk order, the one-push and white-balance rows, failed reads of the
// camera, and the device controller's cache of the list.

#include "PanelCameras.h"
#include "panels/PropertyExposureImpl.h"
#include "panels/PropertyWhiteBalanceRange.h"
#include "support/WaitLimit.h"

#include <atomic>

using namespace quorel::test;
using namespace VSXUtil;

namespace {

using Type = PropertyInterfaceType;

// Comparable summary of one element: its name, its role and the interface types of its wrappers in
// wrapper order. Equality needs all three to match, so a change in wrapper order fails a
// comparison too.
struct ElementShape {
    std::string name;
    std::string role;
    std::vector<Type> types;
    bool operator==(const ElementShape& o) const
    {
        return name == o.name && role == o.role && types == o.types;
    }
};

// Summary of one item: its group, its page and its elements in element order, compared field by
// field.
struct ItemShape {
    std::string group;
    std::string page;
    std::vector<ElementShape> elements;
    bool operator==(const ItemShape& o) const
    {
        return group == o.group && page == o.page && elements == o.elements;
    }
};

// Lives in the same namespace as ItemShape, so gtest finds it by argument-dependent lookup. A
// failed comparison then prints each item as "group [page]: name/role(types)", with every type
// written as its integer value and no separator between types.
void PrintTo(const ItemShape& item, std::ostream* out)
{
    *out << item.group << " [" << item.page << "]:";
    for (const ElementShape& e : item.elements) {
        *out << " " << e.name << "/" << e.role << "(";
        for (Type t : e.types)
            *out << static_cast<int>(t);
        *out << ")";
    }
}

// Flattens the list into shapes and checks the links of the tree on the way. Each item's name must
// equal its group, each element must point back to the item that lists it, and each wrapper's
// owner must be the element that lists it.
std::vector<ItemShape> shape_of(const PropertyItemList& items)
{
    std::vector<ItemShape> shapes;
    for (const auto& item : items) {
        EXPECT_EQ(item->name(), item->group());
        ItemShape shape{item->group(), item->page(), {}};
        for (const auto& weak : item->elements()) {
            // Elements are listed as weak pointers and are locked before use.
            const auto element = weak.lock();
            EXPECT_EQ(element->item(), item.get());
            ElementShape e{element->name(), element->role(), {}};
            for (const auto& wrapper : element->properties()) {
                // Types are pushed in the order of properties(), so that order is part of the
                // expected shape.
                e.types.push_back(wrapper.lock()->interfaceType());
                EXPECT_EQ(wrapper.lock()->owner(), element.get());
            }
            shape.elements.push_back(e);
        }
        shapes.push_back(shape);
    }
    return shapes;
}

// Linear search by group: returns the first matching item, or nullptr when no item has that group.
std::shared_ptr<PropertyItem> item_of(const PropertyItemList& items, const std::string& group)
{
    for (const auto& item : items)
        if (item->group() == group)
            return item;
    return nullptr;
}

// Null when the group is missing. Otherwise returns the element of that role, which is null too
// when find_element gives an expired pointer.
std::shared_ptr<PropertyElement> element_of(const PropertyItemList& items, const std::string& group,
                                            const std::string& role)
{
    const auto item = item_of(items, group);
    return item ? item->find_element(role).lock() : nullptr;
}

// One "group @ page" string per item in list order, so a single comparison checks both the order
// of the items and the page of each.
std::vector<std::string> groups_and_pages(const PropertyItemList& items)
{
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item->group() + " @ " + item->page());
    return out;
}

class PanelItems : public PanelTest {};

} // namespace

// Walks the simulated USB color camera and expects exactly five items in this order. Each One Push
// element sits right after its automatic switch, and the white-balance channels are rows of their
// own.
TEST_F(PanelItems, GenicamCameraGivesItemsInWalkOrder)
{
    // Captured before the build starts, so the Missing lines and any error of init_properties are
    // counted.
    LogCapture log;
    const PropertyItemList items = init_properties(open(kUsbColor));
    const std::vector<ItemShape> expected = {
        {"Exposure",
         "Exposure",
         {{"ExposureTime", "Value", {Type::Float}},
          {"ExposureAuto", "Auto", {Type::Switch}},
          {"Push", "OnePush", {Type::Push}},
          {"ExposureAutoReference", "AutoReference", {Type::Range}}}},
        {"Gain",
         "Exposure",
         {{"Gain", "Value", {Type::Float}},
          {"GainAuto", "Auto", {Type::Switch}},
          {"Push", "OnePush", {Type::Push}}}},
        {"BlackLevel", "Exposure", {{"BlackLevel", "Value", {Type::Float}}}},
        {"Gamma", "Image", {{"Gamma", "Value", {Type::Float}}}},
        {"WhiteBalance",
         "Color",
         {{"BalanceWhiteAuto", "Auto", {Type::Switch}},
          {"Push", "OnePush", {Type::Push}},
          {"Red", "WhiteBalanceRed", {Type::Float}},
          {"Green", "WhiteBalanceGreen", {Type::Float}},
          {"Blue", "WhiteBalanceBlue", {Type::Float}}}},
    };
    // Comparing the vectors checks the count and order of items, elements and wrappers at once;
    // PrintTo shows any difference readably.
    EXPECT_EQ(shape_of(items), expected);

    const auto exposure = element_of(items, "Exposure", "Value");
    EXPECT_EQ(exposure->displayName(), "Exposure Time");
    EXPECT_EQ(exposure->description(), "Time the sensor collects light for one frame.");
    // The exposure time's only wrapper must be of the PropertyExposureImpl kind, not just any
    // float wrapper.
    EXPECT_TRUE(std::dynamic_pointer_cast<PropertyExposureImpl>(exposure->properties()[0].lock()));
    const auto push = element_of(items, "Exposure", "OnePush");
    EXPECT_EQ(push->displayName(), "One Push");
    // The One Push element is expected to carry the description of the automatic switch of the
    // same item.
    EXPECT_EQ(push->description(), element_of(items, "Exposure", "Auto")->description());
    const auto red = element_of(items, "WhiteBalance", "WhiteBalanceRed");
    EXPECT_EQ(red->description(), "White-balance ratio of the red channel.");
    // A channel row gets a float wrapper of the white-balance kind and no range wrapper.
    EXPECT_FALSE(red->property_of_type(Type::Range).lock());
    EXPECT_TRUE(
        std::dynamic_pointer_cast<PropertyWhiteBalanceRange>(red->property_of_type(Type::Float).lock()));

    // Names the tables do not know are reported once; skipped ones never.
    EXPECT_EQ(log.count(spdlog::level::info, "Missing: TestPattern"), 1);
    // Width, ExposureAutoLowerLimit and BalanceRatio are skipped names, so none of them may be
    // reported. This holds even for BalanceRatio, which is the feature the channel rows write
    // through.
    EXPECT_EQ(log.count(spdlog::level::info, "Missing: Width"), 0);
    EXPECT_EQ(log.count(spdlog::level::info, "Missing: ExposureAutoLowerLimit"), 0);
    EXPECT_EQ(log.count(spdlog::level::info, "Missing: BalanceRatio"), 0);
    // A full walk of this camera logs no error at all.
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
}

// The analog camera gives sixteen groups in walk order, each on the page of the category it was
// found under.
TEST_F(PanelItems, UnderscoreCameraTakesPagesFromItsCategories)
{
    LogCapture log;
    const PropertyItemList items = init_properties(open(kAnalog));
    EXPECT_EQ(groups_and_pages(items),
              (std::vector<std::string>{"Exposure @ Exposure", "Gain @ Exposure", "Brightness @ Exposure",
                                        "Contrast @ Exposure", "Hue @ Color", "Saturation @ Color",
                                        "Sharpness @ Image", "Gamma @ Image", "Denoise @ Image",
                                        "WhiteBalance @ Color", "TriggerMode @ IO", "Strobe @ IO",
                                        "GPIO @ IO", "Focus @ Lens", "Zoom @ Lens", "Iris @ Lens"}));
    const auto exposure = item_of(items, "Exposure");
    std::vector<std::string> roles;
    for (const auto& element : exposure->elements())
        roles.push_back(element.lock()->role());
    // Roles keep the walk order here, so the switch of the automatic maximum follows the maximum.
    EXPECT_EQ(roles, (std::vector<std::string>{"Value", "Auto", "AutoReference", "AutoMaxValue",
                                               "AutoMaxValueAuto"}));
    // The automatic maximum also gets the exposure wrapper kind.
    EXPECT_TRUE(std::dynamic_pointer_cast<PropertyExposureImpl>(
        element_of(items, "Exposure", "AutoMaxValue")->property_of_type(Type::Float).lock()));
    EXPECT_EQ(element_of(items, "Exposure", "Auto")->properties()[0].lock()->interfaceType(), Type::Switch);
    EXPECT_EQ(element_of(items, "WhiteBalance", "OnePush")->properties()[0].lock()->interfaceType(),
              Type::Push);

    // A white-balance item without "BalanceRatioSelector": no channel rows of
    // its own beyond the camera's features, and one error line.
    const auto whiteBalance = item_of(items, "WhiteBalance");
    // Five elements, all from the camera's own features. The missing selector adds no element and
    // is reported as exactly one error, prefixed with the function name.
    EXPECT_EQ(whiteBalance->elements().size(), 5u);
    EXPECT_EQ(
        log.texts(spdlog::level::err),
        (std::vector<std::string>{"VSXUtil::init_properties - Feature 'BalanceRatioSelector' not found"}));
}

// Entries choose the row kind. Off among the entries gives a switch; without Off the feature
// becomes a list. A One Push element follows only the case that offers Once besides Off.
TEST_F(PanelItems, EntriesDecideBetweenSwitchListAndOnePush)
{
    const PropertyItemList items = init_properties(open(kChoices));
    struct Case {
        const char* group;
        const char* role;
        Type type;
        bool onePush; // a "One Push" element right after it
    };
    const Case cases[] = {
        {"Gain", "Auto", Type::Switch, true},        // displayed Off, Continuous, Once
        {"Iris", "Auto", Type::Switch, false},       // Off, On
        {"HDR", "Auto", Type::List, false},          // Once, Continuous: no Off
        {"IRCutFilter", "Value", Type::List, false}, // Auto, On: no Off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.role);
        const auto item = item_of(items, c.group);
        ASSERT_TRUE(item);
        const auto elements = item->elements();
        const auto at = std::find_if(elements.begin(), elements.end(),
                                     [&](const auto& e) { return e.lock()->role() == c.role; });
        ASSERT_NE(at, elements.end());
        const auto wrappers = at->lock()->properties();
        ASSERT_EQ(wrappers.size(), 1u);
        EXPECT_EQ(wrappers[0].lock()->interfaceType(), c.type);
        // The One Push element must sit directly after the checked element, not just somewhere in
        // the item.
        const bool pushNext = at + 1 != elements.end() && (at + 1)->lock()->role() == "OnePush";
        EXPECT_EQ(pushNext, c.onePush);
        // find_element gives an expired pointer when the item has no element of that role.
        EXPECT_EQ(item->find_element("OnePush").expired(), !c.onePush);
    }
    EXPECT_EQ(element_of(items, "Gain", "OnePush")->description(), "Automatic gain of the fixture.");

    // Two features of one group and role: one element, both wrappers, the first feature's texts.
    const auto brightness = element_of(items, "Brightness", "Value");
    // Both Brightness features land in one element, named after the first feature, with the Range
    // wrapper ahead of the Float wrapper.
    EXPECT_EQ(item_of(items, "Brightness")->elements().size(), 1u);
    EXPECT_EQ(brightness->name(), "Brightness");
    EXPECT_EQ(brightness->displayName(), "Brightness (sensor)");
    EXPECT_EQ(brightness->description(), "Brightness applied on the sensor.");
    ASSERT_EQ(brightness->properties().size(), 2u);
    EXPECT_EQ(brightness->properties()[0].lock()->interfaceType(), Type::Range);
    EXPECT_EQ(brightness->properties()[1].lock()->interfaceType(), Type::Float);

    // An automatic reference in seconds would be wrong: a plain float.
    const auto reference =
        element_of(items, "Exposure", "AutoReference")->property_of_type(Type::Float).lock();
    ASSERT_TRUE(reference);
    // The reference stays a plain float wrapper, not the exposure kind.
    EXPECT_FALSE(std::dynamic_pointer_cast<PropertyExposureImpl>(reference));

    // Groups without a page of their own sit on the page of their category.
    EXPECT_EQ(item_of(items, "Iris")->page(), "LensControl");
    EXPECT_EQ(item_of(items, "Zoom")->page(), "LensControl");
    // A group found directly under the root category gets an empty page, not "Root".
    EXPECT_EQ(item_of(items, "IRCutFilter")->page(), ""); // directly under "Root"
    EXPECT_EQ(item_of(items, "HDR")->page(), "Image");
}

// Each case injects one read fault into a fresh opening and rebuilds. A failed name or type read
// drops only that feature, and a failed display name falls back to the feature name. A failed
// description leaves the description empty, and a failed category listing drops everything under
// that category.
TEST_F(PanelItems, FailedReadsSkipTheFeatureOrFallBack)
{
    struct Case {
        const char* fault;
        std::function<void(const PropertyItemList&)> check;
    };
    const Case cases[] = {
        {R"({"function": "vsx_prop_get_name", "feature": "Gain", "message": "No name"})",
         [](const PropertyItemList& items) {
             // Only the Value element goes; GainAuto is read without a fault and still gives the
             // Auto element.
             EXPECT_FALSE(element_of(items, "Gain", "Value"));
             EXPECT_TRUE(element_of(items, "Gain", "Auto"));
         }},
        {R"({"function": "vsx_prop_get_type", "feature": "Gain", "message": "No kind"})",
         [](const PropertyItemList& items) { EXPECT_FALSE(element_of(items, "Gain", "Value")); }},
        {R"({"function": "vsx_prop_get_display_name", "feature": "ExposureAuto", "message": "No display name"})",
         [](const PropertyItemList& items) {
             EXPECT_EQ(element_of(items, "Exposure", "Auto")->displayName(), "ExposureAuto");
         }},
        {R"({"function": "vsx_prop_get_description", "feature": "ExposureAuto", "message": "No description"})",
         [](const PropertyItemList& items) {
             EXPECT_EQ(element_of(items, "Exposure", "Auto")->description(), "");
             // The One Push element copies the Auto description, so it is empty as well.
             EXPECT_EQ(element_of(items, "Exposure", "OnePush")->description(), "");
         }},
        {R"({"function": "vsx_prop_category_get_features", "feature": "AnalogControl", "message": "No features"})",
         [](const PropertyItemList& items) {
             // With AnalogControl unreadable, only the Exposure item remains.
             EXPECT_EQ(groups_and_pages(items), (std::vector<std::string>{"Exposure @ Exposure"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Faults are cleared before opening, so a previous case's fault cannot hit this opening.
        // They are injected after it, so the fault hits the build and not the open.
        vsxsim_clear_faults();
        open(kUsbColor);
        // The injection must return a positive value before the build runs.
        ASSERT_GT(vsxsim_inject_fault(c.fault), 0);
        // Started after open, so only lines from the build itself are counted.
        LogCapture log;
        const PropertyItemList items = init_properties(grabber);
        ASSERT_EQ(log.texts(spdlog::level::err).size(), 1u);
        // The error line is the fault's bare message, with no prefix.
        EXPECT_EQ(log.texts(spdlog::level::err)[0], nlohmann::json::parse(c.fault)["message"]);
        c.check(items);
    }
}

// Both ways of losing the root category give an empty list and one error line carrying the
// function prefix.
TEST_F(PanelItems, AMissingRootGivesAnEmptyList)
{
    const char* faults[] = {
        R"({"function": "vsx_propmap_find_category", "feature": "Root", "message": "No root"})",
        R"({"function": "vsx_prop_category_get_features", "feature": "Root", "message": "No root"})",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        vsxsim_clear_faults();
        open(kUsbColor);
        ASSERT_GT(vsxsim_inject_fault(fault), 0);
        LogCapture log;
        EXPECT_TRUE(init_properties(grabber).empty());
        EXPECT_EQ(log.texts(spdlog::level::err),
                  (std::vector<std::string>{"VSXUtil::init_properties - No root"}));
    }
    // No open device: an empty list and nothing to say.
    LogCapture log;
    // A grabber that was never opened and a null grabber both give an empty list and no log line
    // of any level.
    EXPECT_TRUE(init_properties(std::make_shared<vsx::Grabber>()).empty());
    EXPECT_TRUE(init_properties(nullptr).empty());
    EXPECT_TRUE(log.lines().empty());
}

// The channel rows share one ratio feature and pick their channel through the selector.
TEST_F(PanelItems, WhiteBalanceRowsSelectTheirChannel)
{
    const PropertyItemList items = init_properties(open(kUsbColor));
    auto channel = [&](const char* role) {
        return std::dynamic_pointer_cast<PropertyWhiteBalanceRange>(
            element_of(items, "WhiteBalance", role)->property_of_type(Type::Float).lock());
    };
    const auto red = channel("WhiteBalanceRed");
    const auto green = channel("WhiteBalanceGreen");
    // The value starts at zero because nothing is read before update.
    EXPECT_DOUBLE_EQ(red->value(), 0.0); // nothing read before the first update
    red->update();
    EXPECT_DOUBLE_EQ(red->value(), 1.0);
    EXPECT_DOUBLE_EQ(red->min(), 0.25);
    EXPECT_DOUBLE_EQ(red->max(), 4.0);
    EXPECT_DOUBLE_EQ(red->increment(), 0.01);
    EXPECT_TRUE(red->valueSet().empty());

    // Writing red sets the selector to Red, then writes the ratio.
    red->set_value(1.5);
    EXPECT_EQ(value("BalanceRatioSelector"), "Red");
    EXPECT_EQ(value("BalanceRatio"), "1.5");
    // Reading green moves the selector to Green, yet red keeps its own cached 1.5, so a row's
    // value does not follow the selector.
    green->update();
    EXPECT_DOUBLE_EQ(green->value(), 1.0);
    EXPECT_EQ(value("BalanceRatioSelector"), "Green");
    EXPECT_DOUBLE_EQ(red->value(), 1.5);
}

// Whatever fails while a channel reads, its group keeps following the camera.
TEST_F(PanelItems, WhiteBalanceGroupFollowsTheCameraAfterAFailedRead)
{
    // Registrations per feature as reported by the simulator; the counts taken before any fault
    // are the reference for each failed read.
    const PropertyItemList items = init_properties(open(kUsbColor));
    const auto registered = [] { return sim_stats(kUsbColor)["registrations"]; };
    const nlohmann::json before = registered();
    // Three registrations of BalanceRatio and two of BalanceWhiteAuto must exist before the
    // faults.
    ASSERT_EQ(before["BalanceRatio"], 3);
    ASSERT_EQ(before["BalanceWhiteAuto"], 2);
    const auto red = std::dynamic_pointer_cast<PropertyWhiteBalanceRange>(
        element_of(items, "WhiteBalance", "WhiteBalanceRed")->property_of_type(Type::Float).lock());
    // A good update first, so max holds 4.0 before any fault.
    red->update();
    // A failing selector write and a failing maximum read both end in the same prefixed error
    // line.
    const char* faults[] = {
        R"({"function": "vsx_prop_enum_set_value", "feature": "BalanceRatioSelector", "message": "Selector stuck"})",
        R"({"function": "vsx_prop_float_get_max", "feature": "BalanceRatio", "message": "Selector stuck"})",
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        ASSERT_GT(vsxsim_inject_fault(fault), 0);
        LogCapture log;
        red->update();
        EXPECT_EQ(log.texts(spdlog::level::err),
                  (std::vector<std::string>{"PropertyWhiteBalanceRange::update - Selector stuck"}));
        // The failed update keeps the maximum read before it.
        EXPECT_DOUBLE_EQ(red->max(), 4.0);
        // A failed read neither drops nor adds a registration.
        EXPECT_EQ(registered(), before);
    }

    std::atomic<int> calls{0};
    const auto autoSwitch = element_of(items, "WhiteBalance", "Auto")->properties()[0].lock();
    autoSwitch->setChangeCallback([&](PropertyInterfaceBase*) { ++calls; });
    ASSERT_TRUE(vsxsim_camera_write(kUsbColor, "BalanceWhiteAuto", "Continuous"));
    // The flush must finish within kDeliveryLimitMs before the count is read.
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_EQ(calls.load(), 1);
    // Cleared before the test returns, since the callback captures the local counter by reference.
    autoSwitch->setChangeCallback({});
}

// The controller builds its list on the first request after an opening and hands out that list
// until closeDevice. Closing destroys the list and drops every registration.
TEST_F(PanelItems, ControllerBuildsTheListOncePerOpening)
{
    int builds = 0;
    // A builder that counts its calls and then builds the real list.
    app::VideoDeviceController::setPropertyItemsBuilder([&](const std::shared_ptr<vsx::Grabber>& g) {
        ++builds;
        return init_properties(g);
    });
    auto controller = std::make_shared<app::VideoDeviceController>();
    controller->openGrabber(open_grabber(kUsbColor));
    const auto first = controller->getPropertyItems();
    const auto second = controller->getPropertyItems();
    EXPECT_EQ(builds, 1);
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), first.size());
    // Both requests give the same items, not copies.
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i].lock(), second[i].lock());

    controller->closeDevice();
    // The controller owned the list: once it is closed, the weak pointer from the first request
    // has expired.
    EXPECT_TRUE(first[0].expired());
    EXPECT_TRUE(sim_stats(kUsbColor)["registrations"].empty());

    controller->openGrabber(open_grabber(kUsbColor));
    EXPECT_EQ(controller->getPropertyItems().size(), 5u);
    // A new opening builds the list again.
    EXPECT_EQ(builds, 2);
    controller->closeDevice();
}

// A wrapper whose notification the camera refuses ends the build; nothing of
// it stays registered or cached, and the next call builds the whole list.
TEST_F(PanelItems, AWrapperThatCannotBeMadeLeavesNoHalfBuiltList)
{
    auto controller = std::make_shared<app::VideoDeviceController>();
    controller->openGrabber(open_grabber(kUsbColor));
    // Gamma's notification cannot be registered, so the build throws out of getPropertyItems.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_prop_event_add_notification", "feature": "Gamma",
                                      "message": "No more registrations"})"),
              0);
    try {
        controller->getPropertyItems();
        // Reached only if getPropertyItems returned normally.
        ADD_FAILURE() << "no exception";
    } catch (const vsx::VSXException& e) {
        EXPECT_STREQ(e.what(), "No more registrations");
    }
    // Registrations made before Gamma failed are gone again.
    EXPECT_TRUE(sim_stats(kUsbColor)["registrations"].empty());
    const auto items = controller->getPropertyItems();
    EXPECT_EQ(items.size(), 5u);
    // The retry builds the whole list and registers Gamma exactly once.
    EXPECT_EQ(sim_stats(kUsbColor)["registrations"]["Gamma"], 1);
    controller->closeDevice();
}
