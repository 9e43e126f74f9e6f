// The measure plug-in's pointer and key input on the live views: placing
// points and making objects with the drawing tools, picking, dragging and
// banding with the Select tool, erasing, undo, redo and deletion.

#include "measure/PluginMeasure.h"

#include "kyrgx/IKeys.h"
#include "kyrgx/Keys.h"
#include "measure/AnnotationLabel.h"
#include "measure/MeasureObject.h"
#include "measure/Tool.h"
#include "measure/VertexObject.h"
#include "measure/Workspace.h"
#include "model/PluginContext.h"
#include "views/liveview/ILiveView.h"

namespace app {

namespace {

using Measure::kind_id;
using Measure::ToolKind;

// Button fields of a mouse state: 0 while pressed.
constexpr int32_t kPressed = 0;
// Paired with kPressed: onMouseRelease keeps leftButtonDown set only while the left field does not
// read kReleased.
constexpr int32_t kReleased = 1;

// Values of a click's button field, compared in onMouseClick: a right click always tries to finish
// a shape, and a left or middle click does so only for tools that complete on a click.
constexpr int32_t kLeft = 0;
constexpr int32_t kRight = 1;
constexpr int32_t kMiddle = 2;

} // namespace

// Ignored without a tool or while the left button is already down, so a second press before the
// release picks nothing anew; the press point is kept in dragPosition as the origin of a drag or a
// rubber band.
void PluginMeasure::onMousePress(IViewBase* view, kyrgx::MouseState state)
{
    if (!currentTool || leftButtonDown)
        return;
    const WorkspacePtr workspace = currentWorkspace();
    if (!workspace)
        return;
    // Set only by a left press; a press of another button leaves it false, so a later left press
    // is still taken.
    leftButtonDown = state.left == kPressed;
    const Vec2f p{state.x, state.y};
    setCursorPosition(p);
    dragPosition = p;

    if (leftButtonDown && isCurrentTool(kind_id(ToolKind::Select))) {
        pendingView = view;
        // objectAt is asked twice, with false and with true: the first result goes to
        // vertexObject, which dragSelection moves as a single vertex, the second to pickedObject,
        // whose presence makes a later move a drag rather than a band.
        const ObjectPtr vertex = workspace->objectAt(p.x, p.y, false);
        const ObjectPtr picked = workspace->objectAt(p.x, p.y, true);
        vertexObject = vertex;
        pickedObject = picked;
        // A selected object keeps the selection, so a group can be dragged.
        if (!picked)
            selectObject(workspace, nullptr, false);
        else if (!workspace->isSelected(picked))
            selectObject(workspace, picked, false);
    } else if (isCurrentTool(kind_id(ToolKind::Eraser))) {
        // The eraser removes what lies under the press; onMouseMove goes on erasing along the path
        // while the button is held.
        workspace->removeObject(workspace->objectAt(p.x, p.y, true));
    }
}

void PluginMeasure::onMouseMove(IViewBase* view, kyrgx::MouseState state)
{
    const WorkspacePtr workspace = currentWorkspace();
    // Moves in any view other than the workspace's own live view, or with no view, are dropped
    // before even the cursor is updated.
    if (!workspace || !view || view != static_cast<IViewBase*>(workspace->liveView()))
        return;
    const Vec2f cursor{state.x, state.y};
    setCursorPosition(cursor);
    // The cursor is tracked with no button held; everything after this needs the left button down.
    if (!currentTool || state.left != kPressed)
        return;
    if (isCurrentTool(kind_id(ToolKind::Select))) {
        // A pick made at press time turns the move into a drag; otherwise the move draws a rubber
        // band from the press point, unless a label is being dragged or a calibration runs.
        if (!pickedObject.expired()) {
            dragSelection(workspace);
        } else if (!Measure::labelDragging.load() && !calibration.active) {
            rubberBand.x1 = static_cast<int32_t>(dragPosition.x);
            rubberBand.y1 = static_cast<int32_t>(dragPosition.y);
            // The band keeps the press corner plus the signed travel: a press at (50,40) and a
            // cursor at (20,70) give x1=50, x2=20, y1=40, y2=70, which onMouseRelease puts in
            // order.
            rubberBand.x2 = rubberBand.x1 + static_cast<int32_t>(cursor.x - dragPosition.x);
            rubberBand.y2 = rubberBand.y1 + static_cast<int32_t>(cursor.y - dragPosition.y);
            rubberBandActive = true;
        }
    } else if (isCurrentTool(kind_id(ToolKind::Eraser))) {
        workspace->removeObject(workspace->objectAt(cursor.x, cursor.y, true));
    }
    // The tool is told of every move that gets this far, whatever was done above.
    currentTool->mouseMoved(state);
}

// Moves the whole selection by the pointer's travel since the last call, or one vertex to the
// pointer; either move sets dragged, so onMouseRelease records a single snapshot per drag.
void PluginMeasure::dragSelection(const WorkspacePtr& workspace)
{
    Vec2f cursor;
    {
        std::lock_guard snapLock(snapMutex);
        cursor = cursorPosition;
    }
    // During a calibration only its line moves.
    const bool locked = calibration.active && !Measure::selection_has_calibration_object(*workspace);
    const ObjectPtr vertex = vertexObject.lock();
    // Frame threads draw the objects meanwhile: they move under the workspace's lock.
    std::lock_guard lock(workspace->objectsMutex());
    const auto selection = workspace->selectedObjects();
    if (!vertex && !selection.empty()) {
        if (!locked) {
            // Both ends are converted and then subtracted, so a constant offset in the
            // window-to-image mapping cancels: if it halves and shifts coordinates, window x 110
            // and 100 become image 55+s and 50+s, a move of 5.
            const Vec2f d = workspace->windowToImage(cursor) - workspace->windowToImage(dragPosition);
            for (const auto& object : selection)
                object->moveBy(d);
            dragged = true;
        }
        // The reference follows the pointer even while locked, so the selection does not jump by
        // the travel made during the lock once the lock lifts.
        dragPosition = cursor;
    } else if (vertex && !locked) {
        // A vertex goes to the pointer's absolute image position, not by an offset.
        vertex->moveSelectedVertex(workspace->windowToImage(cursor));
        dragged = true;
    }
}

void PluginMeasure::onMouseRelease(IViewBase* /*view*/, kyrgx::MouseState state)
{
    const WorkspacePtr workspace = currentWorkspace();
    if (!workspace)
        return;
    if (isCurrentTool(kind_id(ToolKind::Select)) && rubberBandActive) {
        RubberBand& b = rubberBand;
        // The corners are put in order, so the test below works whichever way the band was drawn.
        if (b.x1 > b.x2)
            std::swap(b.x1, b.x2);
        if (b.y1 > b.y2)
            std::swap(b.y1, b.y2);
        const auto inside = [&](Vec2f w) {
            return static_cast<float>(b.x1) <= w.x && w.x <= static_cast<float>(b.x2) &&
                   static_cast<float>(b.y1) <= w.y && w.y <= static_cast<float>(b.y2);
        };
        std::vector<ObjectPtr> taken;
        {
            std::lock_guard lock(workspace->objectsMutex());
            // Only vertex objects count, and a single point inside the band is enough to take an
            // object; objects already selected are skipped. They are gathered under the lock and
            // selected only after it is released.
            for (const auto& object : workspace->objects()) {
                const auto* vertices = dynamic_cast<const Measure::VertexObject*>(object.get());
                if (!vertices || workspace->isSelected(object))
                    continue;
                for (const Vec2f& point : vertices->points()) {
                    if (inside(context->imageToWindow(point))) {
                        taken.push_back(object);
                        break;
                    }
                }
            }
        }
        for (const auto& object : taken)
            workspace->select(object, true);
    }
    if (dragged) {
        dragged = false;
        // One snapshot per drag, taken at the release rather than on each move.
        workspace->pushSnapshot(pickedObject.lock());
        if (calibration.active)
            updateCalibrationButton(); // the line may have become too short to save
    }
    rubberBandActive = false;
    // A release of another button while the left one is held keeps the flag set, and onMousePress
    // goes on refusing new presses.
    leftButtonDown = state.left != kReleased;
    // Cleared so the next move that has no fresh pick draws a band instead of a drag.
    pickedObject.reset();
}

void PluginMeasure::onMouseClick(IViewBase* view, kyrgx::MouseState state)
{
    if (!currentTool)
        return;
    const WorkspacePtr workspace = currentWorkspace();
    if (!workspace)
        return;
    const int32_t button = state.button;
    const bool selecting = isCurrentTool(kind_id(ToolKind::Select));
    const bool erasing = isCurrentTool(kind_id(ToolKind::Eraser));
    if (button == kLeft) {
        if (selecting) {
            pendingView = view;
        } else if (!erasing) {
            const Vec2f click{state.x, state.y};
            // The first point of a shape fixes the view it is drawn in; a click in any other view
            // drops the points gathered so far and does not add itself.
            if (pendingPoints.empty()) {
                pendingView = view;
                setCursorPosition(click);
            }
            if (pendingView == view) {
                Vec2f snapped{-1.0f, -1.0f};
                {
                    std::lock_guard snapLock(snapMutex);
                    // Negative coordinates mean no snap point was found. snapPoint is relative to
                    // the analysed patch, so patchOrigin is added to place it in the image.
                    if (shiftDown && snapPoint.x >= 0.0f && snapPoint.y >= 0.0f)
                        snapped = patchOrigin + snapPoint;
                }
                pendingPoints.push_back(snapped.x >= 0.0f ? snapped : context->windowToImage(click));
            } else {
                pendingPoints.clear(); // begun in another view
            }
        }
    }
    // A right click adds no point; it finishes a polyline or a polygon.
    const bool tryCreate =
        button == kRight || ((button == kLeft || button == kMiddle) && currentTool->completesOnClick());
    if (!tryCreate)
        return;
    const ObjectPtr object = currentTool->createObject(workspace.get(), pendingPoints);
    if (!object)
        return; // too few points yet: they stay
    if (auto* measured = dynamic_cast<Measure::MeasureObject*>(object.get())) {
        // Pressing the label later selects the object, one tick after the
        // press (not inside the label's own event).
        const std::weak_ptr<Measure::IMeasureObject> weak = object;
        // The listener holds the object only weakly, so it does not keep a deleted object alive.
        measured->labelFocusListeners.push_back([this, weak](IViewBase*, Measure::IMeasureObject*) {
            addOnce([this, weak] { selectCreatedObject(weak.lock()); });
        });
    }
    workspace->addObject(object);
    pendingPoints.clear();
    pendingView = nullptr;
    // After each created object the Select tool takes over, with the new object as the only
    // selection.
    selectTool(kind_id(ToolKind::Select));
    selectObject(workspace, object, false);
}

// Ctrl is tracked without a lock; Shift is written under snapMutex because onFrame reads it on
// frame threads.
void PluginMeasure::onKeyDown(IViewBase* /*view*/, kyrgx::IKeys* keys)
{
    if (!keys || !currentWorkspace())
        return;
    ctrlDown = keys->isKeyDown(kyrgx::KEY_LEFTCTRL);
    std::lock_guard snapLock(snapMutex);
    shiftDown = keys->isKeyDown(kyrgx::KEY_LEFTSHIFT);
}

// Unlike onKeyDown this needs no workspace, so keys are seen released even after the workspace is
// gone.
void PluginMeasure::onKeyUp(IViewBase* /*view*/, kyrgx::IKeys* keys)
{
    if (!keys)
        return;
    ctrlDown = keys->isKeyDown(kyrgx::KEY_LEFTCTRL);
    std::lock_guard snapLock(snapMutex);
    shiftDown = keys->isKeyDown(kyrgx::KEY_LEFTSHIFT);
}

void PluginMeasure::onShortcut(IViewBase* /*view*/, int key)
{
    // Every press of Z (or Y) while Ctrl is held undoes (redoes) once.
    const WorkspacePtr workspace = currentWorkspace();
    if (!workspace)
        return;
    // All other keys are ignored.
    if (key == kyrgx::KEY_Z)
        workspace->undo();
    else if (key == kyrgx::KEY_Y)
        workspace->redo();
}

void PluginMeasure::onKeyPress(IViewBase* /*view*/, kyrgx::IKeys* keys)
{
    // Only presses of Backspace or Delete go any further.
    if (!keys || (keys->pressCount(kyrgx::KEY_BACKSPACE) == 0 && keys->pressCount(kyrgx::KEY_DELETE_) == 0))
        return;
    if (deletionPosted || !currentWorkspace())
        return;
    // Deleted at the next tick, not inside the key event; further presses
    // before that tick find the selection deleted already.
    deletionPosted = true;
    addOnce([this] {
        // The flag is cleared first, so presses after this tick post a new deletion; the workspace
        // is fetched anew because it may have changed since the press.
        deletionPosted = false;
        if (const WorkspacePtr workspace = currentWorkspace()) {
            workspace->deleteSelected();
            selectObject(workspace, nullptr, false);
        }
    });
}

} // namespace app
