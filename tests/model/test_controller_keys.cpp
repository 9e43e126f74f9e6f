// The keys the window raises, as the main controller hands them on: each
// press to the active live view's key state and its release to the same
// state, also when that view is no longer active (its camera closed while
// the key was held), and no release for a press that reached no view.

#include "ControllerFixture.h"

using namespace quorel::test;

TEST_F(MainControllerTest, AKeyGoesUpWhereItWentDown)
{
    makeController();
    openAndShow(kUsbName);
    std::shared_ptr<FakeLiveView> live = view->viewOf(kUsbSerial);
    ASSERT_NE(live, nullptr);
    app::raise_event(view->liveViewSelected, static_cast<app::ILiveView*>(live.get()));

    app::raise_event(view->keyDown, view.get(), kyrgx::KEY_LEFTCTRL);
    ASSERT_TRUE(live->surface->isKeyDown(kyrgx::KEY_LEFTCTRL));
    app::raise_event(view->closeDeviceRequested, view.get());
    after(40);
    ASSERT_EQ(view->viewOf(kUsbSerial), nullptr) << "the camera's view is gone";
    app::raise_event(view->keyUp, view.get(), kyrgx::KEY_LEFTCTRL);
    EXPECT_FALSE(live->surface->isKeyDown(kyrgx::KEY_LEFTCTRL)) << "released in the view it went down in";
    EXPECT_EQ(live->surface->pressCount(kyrgx::KEY_LEFTCTRL), 1);

    // A held on no view, released over a view that came meanwhile.
    app::raise_event(view->keyDown, view.get(), kyrgx::KEY_A);
    openAndShow(kUsbName);
    live = view->viewOf(kUsbSerial);
    ASSERT_NE(live, nullptr);
    app::raise_event(view->liveViewSelected, static_cast<app::ILiveView*>(live.get()));
    app::raise_event(view->keyUp, view.get(), kyrgx::KEY_A);
    EXPECT_EQ(live->surface->pressCount(kyrgx::KEY_A), 0) << "no press of A reached this view";
}
