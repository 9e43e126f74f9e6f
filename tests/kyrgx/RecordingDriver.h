/*
 * RecordingDriver turns each GraphicsDriver call into a formatted string in calls, so a test
 * compares the strings with what it expects the code to draw. It also keeps a plain pointer to
 * every RecordingImage it creates. A RecordingImage keeps the raw bytes of its last upload, so
 * rendered or uploaded pixels can be read back. FakeSurface is written to directly by the test:
 * its down and presses arrays and its mouse field are public. endFrame drops what lasts only one
 * frame, so a test calls it after each update, the way the program's surface does.
 */
#pragma once

// A driver and a surface for tests: the driver records every call it receives
// as one line of text, its images keep what was uploaded into them, and the
// surface's key and pointer state is set by the test.

#include "kyrgx/GraphicsDriver.h"
#include "kyrgx/IImageBuffer.h"
#include "kyrgx/Image.h"
#include "kyrgx/graphics_context.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <vector>

namespace quorel::test {

// Records its size, format and origin, and the bytes of its last upload. There is no GPU texture,
// so textureId always returns 0.
class RecordingImage : public kyrgx::Image {
public:
    RecordingImage(int width, int height, kyrgx::PixelFormat format, int usage)
        : width_(width), height_(height), format_(format), usage_(usage)
    {
    }
    uint32_t textureId(int) const override { return 0; }
    kyrgx::PixelFormat format() const override { return format_; }
    int usage() const override { return usage_; }
    kyrgx::Vec2<int> size() const override { return {width_, height_}; }
    void setOrigin(float x, float y) override { origin_ = {x, y}; }
    void upload(kyrgx::IImageBuffer* buffer, int index) override
    {
        // Reads the buffer's data, size, stride and format and goes through uploadData, so both
        // upload paths store pixels the same way.
        uploadData(buffer->data(), static_cast<int>(buffer->width()), static_cast<int>(buffer->height()),
                   static_cast<int>(buffer->stride()), buffer->format(), index);
    }
    void uploadData(const void* data, int width, int height, int stride, kyrgx::PixelFormat format,
                    int) override
    {
        width_ = width;
        height_ = height;
        format_ = format;
        stride_ = stride;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copies stride × height bytes, row padding included, so pixels keeps the source's row
        // layout and must be indexed by stride_.
        pixels.assign(bytes, bytes + static_cast<size_t>(stride) * static_cast<size_t>(height));
        // Counts every upload, so a test can tell whether an image was uploaded again.
        ++uploads;
    }
    kyrgx::Vec2<float> origin() const override { return origin_; }

    // The four bytes of pixel (x, y) of an RGB32 upload.
    std::array<uint8_t, 4> pixel(int x, int y) const
    {
        std::array<uint8_t, 4> p{};
        // The offset is y × stride + x × 4, e.g. x = 2, y = 1 with a stride of 40 reads bytes 48
        // to 51.
        std::memcpy(p.data(), pixels.data() + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 4,
                    4);
        return p;
    }

    // Public so that tests can check or compare the uploaded bytes directly.
    std::vector<uint8_t> pixels;
    int uploads = 0;

private:
    int width_;
    int height_;
    int stride_ = 0;
    kyrgx::PixelFormat format_;
    int usage_;
    kyrgx::Vec2<float> origin_{};
};

class RecordingDriver : public kyrgx::GraphicsDriver {
public:
    std::vector<std::string> calls;
    // Not owners: each entry stays valid only while the unique_ptr or shared_ptr returned to the
    // caller still holds the image.
    std::vector<RecordingImage*> created;
    // Keeps the whole last transform so tests can check its fields without parsing the call text.
    kyrgx::Affine2D lastTransform;

    void clearCalls() { calls.clear(); }

    std::unique_ptr<kyrgx::Image> createImage(int w, int h, kyrgx::PixelFormat f, int usage) override
    {
        // The pixel format is written as its integer value.
        calls.push_back(fmt::format("createImage({},{},{},{})", w, h, static_cast<int>(f), usage));
        auto image = std::make_unique<RecordingImage>(w, h, f, usage);
        created.push_back(image.get());
        return image;
    }
    std::shared_ptr<kyrgx::Image> createSharedImage(int w, int h, kyrgx::PixelFormat f, int usage) override
    {
        calls.push_back(fmt::format("createSharedImage({},{},{},{})", w, h, static_cast<int>(f), usage));
        auto image = std::make_shared<RecordingImage>(w, h, f, usage);
        created.push_back(image.get());
        return image;
    }
    void flush() override { calls.push_back("flush"); }
    void finish() override { calls.push_back("finish"); }
    void clear(float r, float g, float b) override
    {
        calls.push_back(fmt::format("clear({},{},{})", r, g, b));
    }
    void setRenderTarget(kyrgx::Image*) override { calls.push_back("setRenderTarget"); }
    void setViewport(int x, int y, int w, int h) override
    {
        calls.push_back(fmt::format("setViewport({},{},{},{})", x, y, w, h));
    }
    void setClip(int x, int y, int w, int h) override
    {
        calls.push_back(fmt::format("setClip({},{},{},{})", x, y, w, h));
    }
    void setTransform(const kyrgx::Affine2D& t) override
    {
        lastTransform = t;
        // Default float formatting writes whole numbers without a fraction, so a pure translation
        // reads "setTransform(1,0,0,1,20,30)".
        calls.push_back(fmt::format("setTransform({},{},{},{},{},{})", t.a, t.b, t.c, t.d, t.tx, t.ty));
    }
    void setFilterMode(int mode) override { calls.push_back(fmt::format("setFilterMode({})", mode)); }
    void setBlendMode(int mode) override { calls.push_back(fmt::format("setBlendMode({})", mode)); }
    // Precision 4 with no type gives the shortest form up to four significant digits, so 0.5 is
    // recorded as "setAlpha(0.5)".
    void setAlpha(float a) override { calls.push_back(fmt::format("setAlpha({:.4})", a)); }
    void setColor(float r, float g, float b) override
    {
        calls.push_back(fmt::format("setColor({},{},{})", r, g, b));
    }
    void drawImageRect(kyrgx::Image*, float x, float y, float sx, float sy, float sw, float sh) override
    {
        calls.push_back(fmt::format("drawImageRect({},{},{},{},{},{})", x, y, sx, sy, sw, sh));
    }
    void drawImage(kyrgx::Image*, float x, float y) override
    {
        calls.push_back(fmt::format("drawImage({},{})", x, y));
    }
    void drawLine(float x1, float y1, float x2, float y2, float w) override
    {
        calls.push_back(fmt::format("drawLine({},{},{},{},{})", x1, y1, x2, y2, w));
    }
    void fillRect(float x, float y, float w, float h) override
    {
        calls.push_back(fmt::format("fillRect({},{},{},{})", x, y, w, h));
    }
    std::string rendererName() override { return "Recording Driver"; }
};

// A surface whose size, pointer and keys the test sets.
class FakeSurface : public kyrgx::graphics_context {
public:
    // The pointer starts with every button released, so the first frame of a test sends no press.
    FakeSurface(int w, int h) : w_(w), h_(h) { mouse = kyrgx::MouseState::released(); }

    // Key codes outside 0 to 511 read as up and have no presses, so they never index the arrays
    // out of range.
    bool isKeyDown(int key) const override { return key >= 0 && key < 512 && down[static_cast<size_t>(key)]; }
    int pressCount(int key) const override
    {
        return key >= 0 && key < 512 ? presses[static_cast<size_t>(key)] : 0;
    }
    // Only presses and the wheel last one frame. Held keys in down stay held until keyUp or the
    // test clears them.
    void endFrame() override
    {
        presses.fill(0);
        mouse.wheel = 0.0f;
    }
    // The key state a controller feeds in, as the program's surface keeps it.
    void keyDown(int key) override
    {
        if (key >= 0 && key < 512)
            down[static_cast<size_t>(key)] = true;
    }
    void keyUp(int key) override
    {
        // A press is counted on release, so each full press and release adds one to pressCount for
        // the next frame.
        if (key >= 0 && key < 512) {
            down[static_cast<size_t>(key)] = false;
            ++presses[static_cast<size_t>(key)];
        }
    }
    kyrgx::MouseState mouseState() const override { return mouse; }
    int width() const override { return w_; }
    int height() const override { return h_; }

    // Changes the size and raises the resize notification.
    void resize(int w, int h)
    {
        w_ = w;
        h_ = h;
        // The notification is raised only when something has set resized, so a bare surface can be
        // resized as well.
        if (resized)
            resized(w, h);
    }

    kyrgx::MouseState mouse;
    // Indexed by key code. Tests write down and presses directly to feed in a key state without
    // keyDown or keyUp.
    std::array<bool, 512> down{};
    std::array<int, 512> presses{};

private:
    int w_;
    int h_;
};

} // namespace quorel::test
